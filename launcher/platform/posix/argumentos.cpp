/*
 * Copies argv in order into owned strings, byte for byte, without checking the encoding.
 */
#include "launcher/platform/argumentos.h"

namespace zenth::plataforma {

std::vector<std::string> argumentos_utf8(int argc, char** argv) {
    std::vector<std::string> argumentos;
    for (int i = 0; i < argc; ++i) argumentos.emplace_back(argv[i]);
    return argumentos;
}

}  // namespace zenth::plataforma
