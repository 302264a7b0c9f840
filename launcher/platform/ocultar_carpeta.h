// Marking a folder as hidden in the file system's own terms.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace zenth::plataforma {

// Gives the folder exactly the "hidden" attribute: read-only and every other attribute cleared.
// A refusal by the file system goes unnoticed, as it would on Windows. Returns the error text only
// when the facility cannot be used at all on this system.
std::optional<std::string> ocultar_carpeta(const std::filesystem::path& ruta);

}  // namespace zenth::plataforma
