// Names the system would not keep as written. Windows silently rewrites some: it drops trailing
// dots and spaces ("clave.pem." opens "clave.pem"), reads "nombre:otro" as a stream of "nombre",
// and takes device names ("NUL", "con.txt", "COM1") for devices, so a file written under such a
// name lands somewhere other than where its name says, or nowhere. POSIX keeps every name.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace zenth::plataforma {

// nullopt when the system keeps every name of `ruta` as written; otherwise why not, in Spanish.
std::optional<std::string> motivo_nombre_reescrito(const std::filesystem::path& ruta);

}  // namespace zenth::plataforma
