// What the self-update needs from the system: which script the platform runs, a way to start it
// that outlives the launcher, and the running executable's own path.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zenth::plataforma {

enum class FormaScript {
    Lotes,  // a cmd batch file ("update.bat"), run through "cmd.exe /d /c" with its window hidden
    Sh,     // a POSIX shell script ("update.sh"), run by /bin/sh
};

FormaScript forma_script_actualizacion();

// A full path as the script writes it, as UTF-8 text. On Windows, a path with a character that the
// batch file's code page lacks is given in its short (8.3) form where the volume keeps one.
std::string ruta_para_script(const std::filesystem::path& ruta);

// The script's UTF-8 text as the bytes its interpreter reads. cmd reads a batch file in the
// console's code page, the OEM one: nullopt when one of `rutas_utf8` (the paths the text holds)
// has a character with no form there; any other character the page lacks (the script's own
// message, "ACTUALIZACIÓN" where the page is 437) takes its nearest form there, or '?'.
// sh reads UTF-8.
std::optional<std::string> bytes_script_actualizacion(std::string_view texto_utf8,
                                                      const std::vector<std::string>& rutas_utf8);

// The command the script waits about a second with, as the script writes it. On Windows its program
// goes by its full path in the system folder (cmd looks a bare name up in the script's own folder
// first): timeout.exe, or where a system has none (Wine) ping.exe to the loopback twice, a second
// apart. On POSIX "sleep 1". nullopt when the system folder cannot be found.
std::optional<std::string> comando_espera_para_script();

// Starts the script without waiting for it, detached from the launcher so that it survives the
// launcher's immediate exit (on Windows the interpreter by its full system path, without the
// user's AutoRun commands); it runs in the script's own folder (the launcher's working directory,
// since the script lies next to the executable). No value on success, otherwise
// the failure's text.
std::optional<std::string> iniciar_script_actualizacion(const std::filesystem::path& script);

}  // namespace zenth::plataforma
