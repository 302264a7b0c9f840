// The scripts that swap the launcher's executable once the running launcher has exited.
//
// Both are pure texts, built from full paths as UTF-8 text: `nuevo` is the downloaded executable
// (the running executable's path plus ".update"), `exe` the running executable.
//
// The move is retried once a second while the old launcher still holds its file, but never for
// ever: a download that has gone (an antivirus quarantines fresh unsigned executables) ends the
// tries at once, and a file still held after `intentos` tries ends them too. Either way the
// script leaves the old launcher in place, writes the reason to "error_log.txt" and starts it, so
// the player is never left with no launcher and a hidden interpreter looping in the background.
#pragma once

#include <string>
#include <string_view>

namespace zenth::actualizacion {

inline constexpr const char* SCRIPT_LOTES = "update.bat";
inline constexpr const char* SCRIPT_SH = "update.sh";
// A minute of tries: far longer than a launcher takes to exit.
inline constexpr int INTENTOS_ACTUALIZACION = 60;

// What the script writes to "error_log.txt" when it gives up. Plain ASCII, with nothing that cmd
// or sh would read as syntax, so the text is the same bytes in every code page and both scripts.
std::string motivo_descarga_perdida();
std::string motivo_ejecutable_ocupado(int intentos);

struct RutasScript {
    std::string nuevo;     // the download, which replaces `exe`
    std::string exe;       // the launcher's executable, started at the end
    std::string propio;    // the script itself, deleted at the end (batch only; sh uses "$0")
    std::string registro;  // "error_log.txt" in the launcher's folder
    std::string espera;    // the command that waits about a second (platform's): its program by
                           // full system path on Windows, where cmd looks a bare name up in the
                           // folder first
};

// The Windows batch script, CR LF after every line, as UTF-8 text that the platform then writes in
// the code page cmd reads batch files in (so no "chcp" line: a switch to UTF-8 would make cmd
// misread the rest of the file). cmd expands "%" even inside double quotes, so each "%" of a path
// is written "%%"; otherwise a path holding "%" would make the move fail on every try. The script
// deletes itself by its own path written out: "%~f0" loses a "%" of the folder's name.
std::string script_actualizacion_lotes(const RutasScript& rutas, int intentos = INTENTOS_ACTUALIZACION);

// The POSIX shell script doing the same steps; it deletes itself through "$0". Paths are
// single-quoted for sh and must be absolute.
std::string script_actualizacion_sh(const RutasScript& rutas, int intentos = INTENTOS_ACTUALIZACION);

// A single-quoted sh word that stands for exactly the given bytes.
std::string comillas_sh(std::string_view texto);

}  // namespace zenth::actualizacion
