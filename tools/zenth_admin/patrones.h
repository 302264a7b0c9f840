// The --excluir patterns of `zenth-admin whitelist`.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zenth::admin {

// A pattern over a file's path relative to the game folder, compared as the launcher compares
// paths: "\" and "/" alike, letter case ignored (the launcher's lower-casing on both sides).
//   *   any run of characters within one folder or file name
//   **  any run of characters, "/" included
//   ?   one character other than "/"
// A pattern without "/" is tried against every single name of the path, so "*.bak" leaves out
// every .bak file and "capturas" a folder of that name wherever it is. A pattern with "/" is tried
// against the whole path and against the path of each folder above the file, so "modloader/mio"
// leaves out that folder and everything in it. A leading "./" or "/" and a trailing "/" are
// ignored.
class PatronExclusion {
  public:
    // No value for a pattern that is empty once trimmed of those slashes.
    static std::optional<PatronExclusion> crear(std::string_view texto);

    // `ruta` is normalised as the launcher does it (ruta_relativa_normalizada).
    bool excluye(std::string_view ruta) const;
    const std::string& texto() const { return original_; }

  private:
    std::string original_;
    std::string patron_;  // normalised
    bool por_nombre_ = false;
};

// Glob match of a whole text (the rules above, without the per-name handling).
bool coincide_glob(std::string_view patron, std::string_view texto);

}  // namespace zenth::admin
