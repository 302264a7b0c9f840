// The scripts that swap the launcher's executable once the running launcher has exited.
//
// Both are pure texts, built from the two full paths as UTF-8 text: {NEW} is the downloaded
// executable (the running executable's path plus ".update"), {EXE} the running executable.
#pragma once

#include <string>
#include <string_view>

namespace zenth::actualizacion {

inline constexpr const char* SCRIPT_LOTES = "update.bat";
inline constexpr const char* SCRIPT_SH = "update.sh";

// The Windows batch script: twelve lines, CR LF after every line, as UTF-8 text that the platform
// then writes in the code page cmd reads batch files in (so no "chcp" line: a switch to UTF-8 would
// make cmd misread the rest of the file). cmd expands "%" even inside double quotes, so each "%" of
// a path is written "%%"; otherwise a path holding "%" would make the move fail on every try and the
// launcher would never come back. The script deletes itself by its own path, `propio`, written out: "%~f0"
// loses a "%" of the folder's name.
std::string script_actualizacion_lotes(std::string_view nuevo, std::string_view exe, std::string_view propio);

// The POSIX shell script doing the same steps: retry the move every second until it succeeds,
// start the new executable detached, delete the script ("$0"). Paths are single-quoted for sh.
// Both paths must be absolute.
std::string script_actualizacion_sh(std::string_view nuevo, std::string_view exe);

// A single-quoted sh word that stands for exactly the given bytes.
std::string comillas_sh(std::string_view texto);

}  // namespace zenth::actualizacion
