// The one way the POSIX side starts a program that must outlive the launcher (the game client,
// the update script): two forks, so it belongs to init and is never the launcher's zombie; a
// session of its own; none of the launcher's signal settings or descriptors; a failed exec
// reported back through a close-on-exec pipe.
#pragma once

#include <optional>
#include <string>

namespace zenth::plataforma::posix {

enum class SalidaEstandar {
    heredada,  // the program writes where the launcher writes
    nula,      // standard input, output and error on /dev/null
};

// Starts `programa` with `argv` (argv[0] included, null-terminated) in the launcher's working
// directory, and returns once it runs or has failed to. No value when it started; otherwise why
// not (the system's error text). `entorno` (null-terminated "NAME=value" texts) replaces the
// launcher's environment when given.
std::optional<std::string> arrancar_separado(const char* programa, char* const argv[], SalidaEstandar salida,
                                             char* const entorno[] = nullptr);

}  // namespace zenth::plataforma::posix
