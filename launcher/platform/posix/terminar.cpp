/*
 * Flushes both standard output streams by hand, because _exit discards unwritten stdio buffers.
 */
#include "launcher/platform/terminar.h"

#include <cstdio>
#include <unistd.h>

namespace zenth::plataforma {

void terminar_proceso_ya(int codigo) {
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(codigo);
}

}  // namespace zenth::plataforma
