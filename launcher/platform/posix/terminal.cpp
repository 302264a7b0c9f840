#include "launcher/platform/terminal.h"

#include <unistd.h>

namespace zenth::plataforma {

bool error_es_terminal() noexcept {
    return ::isatty(STDERR_FILENO) == 1;
}

void preparar_consola_utf8() noexcept {}

// Every program has its standard streams here.
void usar_consola_del_padre() noexcept {}

}  // namespace zenth::plataforma
