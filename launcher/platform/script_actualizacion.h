// What the self-update needs from the system: which script the platform runs, a way to start it
// that outlives the launcher, and the running executable's own path.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace zenth::plataforma {

enum class FormaScript {
    Lotes,  // a cmd batch file ("update.bat"), run through "cmd.exe /c" with its window hidden
    Sh,     // a POSIX shell script ("update.sh"), run by /bin/sh
};

FormaScript forma_script_actualizacion();

// Starts the script without waiting for it, detached from the launcher so that it survives the
// launcher's immediate exit; it inherits the working directory. No value on success, otherwise
// the failure's text.
std::optional<std::string> iniciar_script_actualizacion(const std::filesystem::path& script);

// Full path of the running executable; empty when the system cannot tell.
std::filesystem::path ejecutable_en_curso();

}  // namespace zenth::plataforma
