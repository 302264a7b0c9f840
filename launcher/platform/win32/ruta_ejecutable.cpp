#include "launcher/platform/ruta_ejecutable.h"

#include <windows.h>

namespace zenth::plataforma {

std::filesystem::path ruta_ejecutable() {
    // The loader's own record of the image: immune to argv[0], the working directory and the
    // shortcut the player started it from. Long paths need a bigger buffer than MAX_PATH.
    std::wstring buffer(MAX_PATH, L'\0');
    for (int intento = 0; intento < 6; ++intento) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        if (n < buffer.size()) {
            buffer.resize(n);
            return std::filesystem::path(buffer);
        }
        buffer.resize(buffer.size() * 4);
    }
    return {};
}

}  // namespace zenth::plataforma
