#include "launcher/platform/listado_carpeta.h"

#include <windows.h>

namespace zenth::plataforma {
namespace {

struct CerrarBusqueda {
    HANDLE h;
    ~CerrarBusqueda() { FindClose(h); }
};

}  // namespace

// FindFirstFileExW gives each entry's attributes and reparse tag with its name. Asking for them by
// path instead (std::filesystem's status, GetFileAttributesW) costs two more lookups per entry,
// each a full path resolution under Wine. A reparse point's own attributes do not say whether its
// target is a folder, so that alone is asked by path.
std::vector<EntradaCarpeta> listar_carpeta(const std::filesystem::path& carpeta) noexcept {
    std::vector<EntradaCarpeta> entradas;
    try {
        WIN32_FIND_DATAW datos{};
        const std::filesystem::path patron = carpeta / L"*";
        const HANDLE h = FindFirstFileExW(patron.c_str(), FindExInfoBasic, &datos, FindExSearchNameMatch, nullptr,
                                          FIND_FIRST_EX_LARGE_FETCH);
        if (h == INVALID_HANDLE_VALUE) return entradas;
        const CerrarBusqueda cerrar{h};
        do {
            const std::wstring_view nombre(datos.cFileName);
            if (nombre == L"." || nombre == L"..") continue;
            EntradaCarpeta entrada{carpeta / nombre, false, false};
            if (datos.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
                // A symbolic link, a junction (mount point) and any other name-surrogate reparse point
                // stand for something elsewhere; other reparse points are the file itself.
                entrada.enlace = IsReparseTagNameSurrogate(datos.dwReserved0) != 0;
                std::error_code ec;
                entrada.carpeta = std::filesystem::is_directory(entrada.ruta, ec) && !ec;
            } else {
                entrada.carpeta = (datos.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            }
            entradas.push_back(std::move(entrada));
        } while (FindNextFileW(h, &datos));
    } catch (...) {
        // out of memory: what was listed so far
    }
    return entradas;
}

}  // namespace zenth::plataforma
