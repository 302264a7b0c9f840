#include "tests/support/conexion_tcp.h"

#include <stdexcept>

#include <winsock2.h>

namespace zenth::pruebas {

namespace {

SOCKET como_socket(std::intptr_t s) { return static_cast<SOCKET>(s); }

}  // namespace

ConexionTcp::ConexionTcp(int puerto) {
    // Winsock counts its users; one more start is harmless, and this one is never undone.
    static const bool iniciado = [] {
        WSADATA datos;
        return WSAStartup(MAKEWORD(2, 2), &datos) == 0;
    }();
    if (!iniciado) throw std::runtime_error("WSAStartup failed");
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) throw std::runtime_error("socket failed");
    sockaddr_in direccion{};
    direccion.sin_family = AF_INET;
    direccion.sin_port = htons(static_cast<u_short>(puerto));
    direccion.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<const sockaddr*>(&direccion), sizeof direccion) != 0) {
        ::closesocket(s);
        throw std::runtime_error("connect failed");
    }
    socket_ = static_cast<std::intptr_t>(s);
}

ConexionTcp::~ConexionTcp() { ::closesocket(como_socket(socket_)); }

bool ConexionTcp::cerrada_por_el_otro_extremo() const {
    fd_set legibles;
    FD_ZERO(&legibles);
    FD_SET(como_socket(socket_), &legibles);
    timeval nada{0, 0};
    if (::select(0, &legibles, nullptr, nullptr, &nada) <= 0) return false;
    // Readable: either bytes wait (the connection is open) or the other end has gone.
    char byte;
    const int n = ::recv(como_socket(socket_), &byte, 1, MSG_PEEK);
    return n <= 0;
}

}  // namespace zenth::pruebas
