// Files that hold secrets, such as a signing key.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zenth::plataforma {

// Creates a new file that only its owner may read or write, with those permissions from the moment
// it exists (never created open and narrowed afterwards), and writes the bytes to it. An existing
// name is refused, a link included, so nothing is overwritten and no link is written through.
// Returns the failure's text, or nullopt; a half-written file is removed.
std::optional<std::string> crear_archivo_privado(const std::filesystem::path& ruta,
                                                 std::string_view bytes);

}  // namespace zenth::plataforma
