#include "launcher/platform/socket_escucha.h"

#include <sys/socket.h>
#include <unistd.h>

namespace zenth::plataforma {

void preparar_socket_escucha(std::intptr_t socket) {
    // SO_REUSEADDR only: on Linux it does not let a second listener in, unlike SO_REUSEPORT.
    int si = 1;
    setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_REUSEADDR, &si, sizeof si);
}

void cerrar_socket(std::intptr_t socket) { close(static_cast<int>(socket)); }

}  // namespace zenth::plataforma
