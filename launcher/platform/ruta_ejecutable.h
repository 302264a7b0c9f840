// Where the running executable lives on disk, as the system knows it (not argv[0], not the
// working directory).
#pragma once

#include <filesystem>

namespace zenth::plataforma {

// Absolute path of the running executable with every symbolic link resolved; empty when the
// system cannot tell.
std::filesystem::path ruta_ejecutable();

}  // namespace zenth::plataforma
