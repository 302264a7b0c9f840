/*
 * Opens a loopback TCP connection in the constructor, keeps its descriptor for the object's life,
 * and lets a test ask whether the peer has hung up.
 */
#include "tests/support/conexion_tcp.h"

#include <cerrno>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zenth::pruebas {

ConexionTcp::ConexionTcp(int puerto) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) throw std::runtime_error("socket failed");
    sockaddr_in direccion{};
    direccion.sin_family = AF_INET;
    direccion.sin_port = htons(static_cast<uint16_t>(puerto));
    direccion.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A destructor does not run for an object whose constructor throws, so the descriptor has to
    // be closed here.
    if (::connect(s, reinterpret_cast<const sockaddr*>(&direccion), sizeof direccion) != 0) {
        ::close(s);
        throw std::runtime_error("connect failed");
    }
    socket_ = s;
}

ConexionTcp::~ConexionTcp() { ::close(static_cast<int>(socket_)); }

bool ConexionTcp::cerrada_por_el_otro_extremo() const {
    pollfd p{static_cast<int>(socket_), POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    char byte;
    // MSG_PEEK leaves a pending byte in place, so asking does not change the answer. Zero is an
    // orderly close; an error such as ECONNRESET counts too.
    const ssize_t n = ::recv(static_cast<int>(socket_), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

}  // namespace zenth::pruebas
