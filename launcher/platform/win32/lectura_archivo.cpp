#include "launcher/platform/lectura_archivo.h"

#include <algorithm>
#include <cwctype>
#include <string_view>

#include <windows.h>

#include "launcher/base/nombres_windows.h"
#include "launcher/platform/win32/texto_windows.h"

namespace zenth::plataforma {

ArchivoLectura::ArchivoLectura(const std::filesystem::path& ruta) noexcept {
    try {
        // A device name is left to the path queries, which never open it.
        if (es_nombre_de_dispositivo(win32::a_utf8(ruta.filename().native()))) return;  // fallo
    } catch (...) {
        return;
    }
    // Shared every way, as a reader that never holds up the game or a repair should be. A folder
    // cannot be opened like this (it would need backup semantics): it comes out as a failure.
    const HANDLE h = CreateFileW(ruta.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        estado_ = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Estado::inexistente : Estado::fallo;
        return;
    }
    LARGE_INTEGER tamano{};
    if (GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        estado_ = Estado::no_regular;
        return;
    }
    if (!GetFileSizeEx(h, &tamano)) {
        CloseHandle(h);
        return;  // fallo
    }
    descriptor_ = reinterpret_cast<std::intptr_t>(h);
    tamano_ = static_cast<std::uintmax_t>(tamano.QuadPart);
    estado_ = Estado::abierto;
}

ArchivoLectura::~ArchivoLectura() {
    if (descriptor_ != -1) CloseHandle(reinterpret_cast<HANDLE>(descriptor_));
}

std::optional<std::size_t> ArchivoLectura::leer(void* destino, std::size_t n) noexcept {
    if (descriptor_ == -1) return std::nullopt;
    DWORD leidos = 0;
    const DWORD pedidos = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30));
    if (!ReadFile(reinterpret_cast<HANDLE>(descriptor_), destino, pedidos, &leidos, nullptr)) return std::nullopt;
    return leidos;
}

}  // namespace zenth::plataforma
