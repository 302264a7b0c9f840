#include "launcher/platform/aviso.h"

#include <windows.h>

namespace zenth::plataforma {
namespace {

std::wstring utf16(const std::string& texto) {
    if (texto.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, texto.data(), static_cast<int>(texto.size()), nullptr, 0);
    std::wstring ancho(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, texto.data(), static_cast<int>(texto.size()), ancho.data(), n);
    return ancho;
}

}  // namespace

void mostrar_aviso_error(const std::string& titulo, const std::string& texto) {
    // No owner: it comes when the launcher has no window. Topmost, so that it is not left behind
    // whatever the player clicked while the launcher was starting.
    MessageBoxW(nullptr, utf16(texto).c_str(), utf16(titulo).c_str(),
                MB_OK | MB_ICONERROR | MB_SETFOREGROUND | MB_TOPMOST);
}

}  // namespace zenth::plataforma
