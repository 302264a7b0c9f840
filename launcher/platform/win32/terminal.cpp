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

namespace {

bool manejador_valido(DWORD cual) {
    const HANDLE h = ::GetStdHandle(cual);
    return h != nullptr && h != INVALID_HANDLE_VALUE;
}

}  // namespace

// A GUI-subsystem program started from a console is not given it: Windows starts it detached and
// the shell goes on. Handles the parent passed explicitly already work (the C runtime opened the
// streams on them), so the console is taken only when there are none. The console keeps its own
// code page: changing it would change it for the shell the player goes back to.
void usar_consola_del_padre() noexcept {
    if (manejador_valido(STD_OUTPUT_HANDLE) || manejador_valido(STD_ERROR_HANDLE)) return;
    if (!::AttachConsole(ATTACH_PARENT_PROCESS)) return;
    FILE* flujo = nullptr;
    if (::freopen_s(&flujo, "CONOUT$", "w", stdout) == 0) std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (::freopen_s(&flujo, "CONOUT$", "w", stderr) == 0) std::setvbuf(stderr, nullptr, _IONBF, 0);
}

}  // namespace zenth::plataforma
