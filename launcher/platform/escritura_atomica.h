// Replacing a whole file so that readers, and the file left behind by a crash or a power cut, only
// ever see the old contents or the new ones.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zenth::plataforma {

// Writes the bytes to a temporary file in the destination's folder, flushes it to the disk and
// renames it over the destination in one step. Returns the failure's text, or nullopt on success.
// The temporary file is removed on failure; only a process killed mid-write leaves one behind.
std::optional<std::string> escribir_archivo_atomico(const std::filesystem::path& destino,
                                                    std::string_view bytes);

}  // namespace zenth::plataforma
