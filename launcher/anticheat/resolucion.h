// Finding the file of a whitelist entry as Windows would find it.
#pragma once

#include <filesystem>
#include <string_view>

namespace zenth::anticheat {

// The file of a whitelist entry: the game folder joined with the key, whose forward slashes are
// separators. Windows ignores letter case, but players run the game under Wine on file systems
// that do not, where the key "data/gta.dat" has to find "Data/GTA.dat". So when the path as
// written does not exist, each component is matched against its folder's listing ignoring case
// (minusculas on both sides), as Wine does: a name of exactly that case wins, and among several
// names that differ only in case the smallest byte-wise is taken, so the choice is stable.
//
// Empty components are ignored, so a key that starts with a slash still names a file inside the
// game folder. Returns the path found, or the path as written when nothing matches; the caller
// tests existence as usual. File-system errors never throw.
std::filesystem::path resolver_ruta_entrada(const std::filesystem::path& carpeta_juego, std::string_view clave);

}  // namespace zenth::anticheat
