// Showing a folder to the player in the system's file manager.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace zenth::plataforma {

// Opens the folder in the file manager and returns without waiting for it. nullopt when the file
// manager was asked; otherwise why not. Any thread.
std::optional<std::string> abrir_carpeta_en_explorador(const std::filesystem::path& carpeta);

}  // namespace zenth::plataforma
