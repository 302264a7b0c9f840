// Stand-ins for the command that prints the device's UUID (wmic's "UUID" line, then the value),
// written for the platform's own shell.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zenth::pruebas {

// Prints "UUID" and then `uuid` on the next line.
std::vector<std::string> comando_uuid(const std::string& uuid);

// Prints "UUID" and then the file's bytes; fails (exit status not 0) when the file is missing.
std::vector<std::string> comando_uuid_de_archivo(const std::filesystem::path& archivo);

}  // namespace zenth::pruebas
