#include "launcher/platform/aviso.h"

#include <windows.h>

#include "launcher/platform/win32/texto_windows.h"

namespace zenth::plataforma {

void mostrar_aviso_error(const std::string& titulo, const std::string& texto) {
    // No owner: it comes when the launcher has no window. Topmost, so that it is not left behind
    // whatever the player clicked while the launcher was starting.
    MessageBoxW(nullptr, win32::a_utf16(texto).c_str(), win32::a_utf16(titulo).c_str(),
                MB_OK | MB_ICONERROR | MB_SETFOREGROUND | MB_TOPMOST);
}

}  // namespace zenth::plataforma
