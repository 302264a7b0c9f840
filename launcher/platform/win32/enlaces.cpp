#include "launcher/platform/enlaces.h"

#include <windows.h>

namespace zenth::plataforma {

// A symbolic link, a junction (mount point) and any other name-surrogate reparse point stand for
// something elsewhere; other reparse points (deduplicated or cloud files) are the file itself.
bool es_enlace(const std::filesystem::directory_entry& entrada) noexcept {
    try {
        const std::wstring ruta = entrada.path().native();
        const DWORD atributos = GetFileAttributesW(ruta.c_str());
        if (atributos == INVALID_FILE_ATTRIBUTES || (atributos & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return false;
        WIN32_FIND_DATAW datos{};
        const HANDLE h = FindFirstFileW(ruta.c_str(), &datos);
        if (h == INVALID_HANDLE_VALUE) return false;
        FindClose(h);
        return IsReparseTagNameSurrogate(datos.dwReserved0) != 0;
    } catch (...) {
        return false;
    }
}

}  // namespace zenth::plataforma
