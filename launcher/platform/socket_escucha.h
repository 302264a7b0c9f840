// Options for the local server's listening socket.
#pragma once

#include <cstdint>

namespace zenth::plataforma {

// Makes the port this process's alone: a second server (another launcher, anything else) cannot
// bind it too and silently share its connections, while a quick restart still finds the port free
// despite connections left in TIME_WAIT.
void preparar_socket_escucha(std::intptr_t socket);

// Closes a socket.
void cerrar_socket(std::intptr_t socket);

}  // namespace zenth::plataforma
