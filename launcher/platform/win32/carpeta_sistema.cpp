/*
 * Asks Windows for its system directory, growing the buffer once if needed, and builds program
 * paths on the result. A failed lookup passes through as nullopt, so no bare name is returned.
 */
#include "launcher/platform/win32/carpeta_sistema.h"

#include <windows.h>

namespace zenth::plataforma::win32 {

std::optional<std::wstring> carpeta_sistema() {
    std::wstring carpeta(MAX_PATH, L'\0');
    for (int vuelta = 0; vuelta < 2; ++vuelta) {
        // On success n excludes the terminator: C:\Windows\System32 gives 19, below the buffer's
        // 260, and the string shrinks to 19.
        const UINT n = GetSystemDirectoryW(carpeta.data(), static_cast<UINT>(carpeta.size()));
        if (n == 0) return std::nullopt;
        if (n < carpeta.size()) {
            carpeta.resize(n);
            while (!carpeta.empty() && carpeta.back() == L'\\') carpeta.pop_back();
            if (carpeta.empty()) return std::nullopt;
            return carpeta;
        }
        carpeta.assign(n, L'\0');  // n is the size needed, its terminator included
    }
    return std::nullopt;
}

std::optional<std::wstring> programa_del_sistema(const std::wstring& nombre) {
    auto carpeta = carpeta_sistema();
    if (!carpeta) return std::nullopt;
    return *carpeta + L"\\" + nombre;
}

}  // namespace zenth::plataforma::win32
