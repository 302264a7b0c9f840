#include "launcher/platform/socket_escucha.h"

#include <winsock2.h>

namespace zenth::plataforma {

void preparar_socket_escucha(std::intptr_t socket) {
    // On Windows SO_REUSEADDR would let a second listener take the port over; exclusive use is
    // what keeps it this process's alone. A port in TIME_WAIT does not stop a new bind there.
    BOOL si = TRUE;
    setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&si),
               sizeof si);
}

void cerrar_socket(std::intptr_t socket) { closesocket(static_cast<SOCKET>(socket)); }

}  // namespace zenth::plataforma
