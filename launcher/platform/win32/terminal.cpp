#include "launcher/platform/terminal.h"

#include <cstdio>

#include <io.h>
#include <windows.h>

namespace zenth::plataforma {

bool error_es_terminal() noexcept {
    return _isatty(_fileno(stderr)) != 0;
}

// The console's code page is the OEM one by default; the tool's texts are UTF-8.
void preparar_consola_utf8() noexcept {
    ::SetConsoleOutputCP(CP_UTF8);
}

}  // namespace zenth::plataforma
