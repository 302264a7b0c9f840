#include "launcher/platform/borrado.h"

#include <windows.h>

namespace zenth::plataforma {

// A folder link (symbolic link or junction) is a directory entry that RemoveDirectoryW takes away
// without touching its target; a real folder is never removed here. A read-only file is deleted
// all the same, as unlink deletes a file whatever its mode.
bool borrar_archivo_o_enlace(const std::filesystem::path& ruta) noexcept {
    const wchar_t* w = ruta.c_str();
    const DWORD atributos = GetFileAttributesW(w);
    if (atributos == INVALID_FILE_ATTRIBUTES) return false;
    if (atributos & FILE_ATTRIBUTE_DIRECTORY) {
        if ((atributos & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return false;
        return RemoveDirectoryW(w) != 0;
    }
    if (DeleteFileW(w)) return true;
    if ((atributos & FILE_ATTRIBUTE_READONLY) && GetLastError() == ERROR_ACCESS_DENIED &&
        SetFileAttributesW(w, atributos & ~FILE_ATTRIBUTE_READONLY)) {
        if (DeleteFileW(w)) return true;
        SetFileAttributesW(w, atributos);
    }
    return false;
}

}  // namespace zenth::plataforma
