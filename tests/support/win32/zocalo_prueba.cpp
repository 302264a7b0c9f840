/*
 * Gives tests a loopback TCP server on Winsock, passing each SOCKET around as a std::intptr_t. A
 * connection goes from escuchar through aceptar, leer_peticion and enviar to one of the two
 * closing calls. Ending a blocked aceptar already closes the listening socket, so liberar_escucha
 * has nothing left to release; a second close could hit a handle value that has been reused.
 */
#include "tests/support/zocalo_prueba.h"

#include <winsock2.h>

namespace zenth::pruebas::zocalo {
namespace {

SOCKET como_socket(std::intptr_t s) { return static_cast<SOCKET>(s); }

}  // namespace

std::intptr_t escuchar(int puerto) {
    // Winsock counts its users; one more start is harmless, and this one is never undone.
    static const bool iniciado = [] {
        WSADATA datos;
        return WSAStartup(MAKEWORD(2, 2), &datos) == 0;
    }();
    // The start runs once per process, so its failure is remembered and later calls return -1 too.
    if (!iniciado) return -1;
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return -1;
    sockaddr_in dir{};
    dir.sin_family = AF_INET;
    dir.sin_port = htons(static_cast<u_short>(puerto));
    dir.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(s, reinterpret_cast<sockaddr*>(&dir), sizeof dir) != 0 || listen(s, 16) != 0) {
        closesocket(s);
        return -1;
    }
    return static_cast<std::intptr_t>(s);
}

int puerto_local(std::intptr_t escucha) {
    sockaddr_in dir{};
    int largo = sizeof dir;
    if (getsockname(como_socket(escucha), reinterpret_cast<sockaddr*>(&dir), &largo) != 0) return 0;
    return ntohs(dir.sin_port);
}

std::intptr_t aceptar(std::intptr_t escucha) {
    const SOCKET c = accept(como_socket(escucha), nullptr, nullptr);
    return c == INVALID_SOCKET ? -1 : static_cast<std::intptr_t>(c);
}

// Winsock wakes a blocked accept() only by closing the socket, so the closing happens here.
void interrumpir_escucha(std::intptr_t escucha) { closesocket(como_socket(escucha)); }

void liberar_escucha(std::intptr_t) {}

void leer_peticion(std::intptr_t c) {
    char peticion[4096];
    // Winsock takes this limit as a DWORD of milliseconds, not as a timeval.
    DWORD limite = 2000;
    setsockopt(como_socket(c), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limite), sizeof limite);
    recv(como_socket(c), peticion, sizeof peticion, 0);
}

void enviar(std::intptr_t c, std::string_view datos) {
    send(como_socket(c), datos.data(), static_cast<int>(datos.size()), 0);
}

void cerrar(std::intptr_t c) { closesocket(como_socket(c)); }

void cerrar_con_reinicio(std::intptr_t c) {
    // Lingering switched on with zero seconds makes closesocket drop unsent data and send a reset.
    linger l{1, 0};
    setsockopt(como_socket(c), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&l), sizeof l);
    closesocket(como_socket(c));
}

}  // namespace zenth::pruebas::zocalo
