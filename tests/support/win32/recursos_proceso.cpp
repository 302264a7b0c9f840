/*
 * Counts this process's open kernel handles, and reports peak memory as having no value here.
 */
#include "tests/support/recursos_proceso.h"

#include <windows.h>

namespace zenth::pruebas {

std::size_t archivos_abiertos() {
    DWORD n = 0;
    GetProcessHandleCount(GetCurrentProcess(), &n);
    return n;
}

std::optional<std::size_t> memoria_pico_kb() { return std::nullopt; }

}  // namespace zenth::pruebas
