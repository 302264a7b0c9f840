// A command-line tool's arguments as UTF-8 texts, whatever the system hands over.
#pragma once

#include <string>
#include <vector>

namespace zenth::plataforma {

// Every argument, the program's name first. POSIX passes the bytes through unchanged (a path that
// is not UTF-8 still names its file through ruta_utf8); Windows reads the wide command line, so
// accented folder names survive whatever the ANSI code page is.
std::vector<std::string> argumentos_utf8(int argc, char** argv);

}  // namespace zenth::plataforma
