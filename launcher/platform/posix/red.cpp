/*
 * Ignores SIGPIPE process-wide, once, so writing to a closed connection fails with EPIPE instead
 * of killing the process.
 */
#include "launcher/platform/red.h"

#include <mutex>

#include <csignal>

namespace zenth::plataforma {

void preparar_red() {
    static std::once_flag una_vez;
    std::call_once(una_vez, [] { std::signal(SIGPIPE, SIG_IGN); });
}

}  // namespace zenth::plataforma
