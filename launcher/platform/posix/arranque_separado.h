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

// Hands `argumento` (an address, a folder) to the desktop's opener, xdg-open, found in PATH as a
// shell would find it: started as above with its output on /dev/null, so whatever it opens is
// never the launcher's child, and the argument reaches it as one argument, never as shell text.
// No value when it started; otherwise why not.
std::optional<std::string> abrir_con_xdg_open(const std::string& argumento);

}  // namespace zenth::plataforma::posix
