/*
 * Gives tests a loopback TCP server on POSIX sockets, carrying each descriptor as a std::intptr_t.
 * A connection goes from escuchar through aceptar, leer_peticion and enviar to one of the two
 * closing calls. Stopping takes two steps: interrumpir_escucha wakes the accepting thread but
 * keeps the descriptor, and liberar_escucha closes it afterwards, so its number cannot be reused
 * while that thread still holds it.
 */
#include "tests/support/zocalo_prueba.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace zenth::pruebas::zocalo {

std::intptr_t escuchar(int puerto) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int si = 1;
    // Lets a fixed port be bound again while old connections on it are still in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &si, sizeof si);
    sockaddr_in dir{};
    dir.sin_family = AF_INET;
    dir.sin_port = htons(static_cast<uint16_t>(puerto));
    dir.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&dir), sizeof dir) != 0 || listen(fd, 16) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int puerto_local(std::intptr_t escucha) {
    sockaddr_in dir{};
    socklen_t largo = sizeof dir;
    if (getsockname(static_cast<int>(escucha), reinterpret_cast<sockaddr*>(&dir), &largo) != 0) return 0;
    return ntohs(dir.sin_port);
}

std::intptr_t aceptar(std::intptr_t escucha) {
    const int c = accept4(static_cast<int>(escucha), nullptr, nullptr, SOCK_CLOEXEC);
    return c < 0 ? -1 : c;
}

// Closing a descriptor does not wake a thread blocked in accept() on Linux; shutting it down does.
void interrumpir_escucha(std::intptr_t escucha) { shutdown(static_cast<int>(escucha), SHUT_RDWR); }

void liberar_escucha(std::intptr_t escucha) { close(static_cast<int>(escucha)); }

void leer_peticion(std::intptr_t c) {
    char peticion[4096];
    timeval tv{2, 0};
    setsockopt(static_cast<int>(c), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    (void)!recv(static_cast<int>(c), peticion, sizeof peticion, 0);
}

// MSG_NOSIGNAL turns a write to a client that has gone into an ignored error instead of a SIGPIPE
// that would end the test program.
void enviar(std::intptr_t c, std::string_view datos) {
    (void)!send(static_cast<int>(c), datos.data(), datos.size(), MSG_NOSIGNAL);
}

void cerrar(std::intptr_t c) { close(static_cast<int>(c)); }

void cerrar_con_reinicio(std::intptr_t c) {
    linger l{1, 0};
    setsockopt(static_cast<int>(c), SOL_SOCKET, SO_LINGER, &l, sizeof l);
    close(static_cast<int>(c));
}

}  // namespace zenth::pruebas::zocalo
