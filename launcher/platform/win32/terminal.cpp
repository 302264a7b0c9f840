#include "launcher/platform/terminal.h"

#include <cstdio>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace zenth::plataforma {

bool error_es_terminal() noexcept {
    return _isatty(_fileno(stderr)) != 0;
}

// The console's code page is the OEM one by default; the tool's texts are UTF-8. The C runtime's
// text mode would turn every "\n" into "\r\n" on the way out.
void preparar_consola_utf8() noexcept {
    ::SetConsoleOutputCP(CP_UTF8);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

}  // namespace zenth::plataforma
