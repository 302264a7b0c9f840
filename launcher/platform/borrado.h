// Deleting one directory entry that is not a folder.
#pragma once

#include <filesystem>

namespace zenth::plataforma {

// Removes a file, or a link itself (never what it points at). Never removes a folder, even an
// empty one, should one have taken the entry's place. True when the entry is gone because of this
// call. Never throws.
bool borrar_archivo_o_enlace(const std::filesystem::path& ruta) noexcept;

}  // namespace zenth::plataforma
