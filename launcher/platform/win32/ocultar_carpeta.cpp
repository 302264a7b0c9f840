#include "launcher/platform/ocultar_carpeta.h"

#include <windows.h>

namespace zenth::plataforma {

// Exactly FILE_ATTRIBUTE_HIDDEN: read-only, system, archive and the rest are cleared. A refusal
// goes unnoticed. A link (symbolic link or junction) is left alone, as on POSIX: what it points at
// may lie outside the launcher's folder.
std::optional<std::string> ocultar_carpeta(const std::filesystem::path& ruta) {
    const DWORD atributos = GetFileAttributesW(ruta.c_str());
    if (atributos == INVALID_FILE_ATTRIBUTES || (atributos & FILE_ATTRIBUTE_REPARSE_POINT)) return std::nullopt;
    SetFileAttributesW(ruta.c_str(), FILE_ATTRIBUTE_HIDDEN);
    return std::nullopt;
}

}  // namespace zenth::plataforma
