/*
 * Sends and receives single IPv4 datagrams through one bound socket. Both constructors go through
 * abrir, which stores the descriptor only once bind has succeeded; until then socket_ stays -1,
 * and sending, receiving and closing check for that first. System failures come back as errno text
 * or an empty result.
 */
#include "launcher/platform/udp.h"

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zenth::plataforma {
namespace {

std::string texto_error(int e) { return std::generic_category().message(e); }

sockaddr_in a_sockaddr(const DireccionIPv4& d) {
    sockaddr_in s{};
    s.sin_family = AF_INET;
    s.sin_port = htons(d.puerto);
    // The octets are already in network order and are copied as they stand; only the port is
    // converted: 7777 (0x1E61) goes out as bytes 1E 61.
    std::memcpy(&s.sin_addr, d.octetos.data(), 4);
    return s;
}

DireccionIPv4 de_sockaddr(const sockaddr_in& s) {
    DireccionIPv4 d;
    std::memcpy(d.octetos.data(), &s.sin_addr, 4);
    d.puerto = ntohs(s.sin_port);
    return d;
}

}  // namespace

SocketUdp::SocketUdp() { abrir(DireccionIPv4{}); }

SocketUdp::SocketUdp(const DireccionIPv4& local) { abrir(local); }

void SocketUdp::abrir(const DireccionIPv4& local) {
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        error_ = texto_error(errno);
        return;
    }
    const sockaddr_in direccion = a_sockaddr(local);
    if (::bind(s, reinterpret_cast<const sockaddr*>(&direccion), sizeof direccion) != 0) {
        // Read before close, which may overwrite errno.
        error_ = texto_error(errno);
        ::close(s);
        return;
    }
    socket_ = s;
}

SocketUdp::~SocketUdp() {
    if (socket_ >= 0) ::close(static_cast<int>(socket_));
}

std::optional<DireccionIPv4> SocketUdp::direccion_local() const {
    if (socket_ < 0) return std::nullopt;
    sockaddr_in s{};
    socklen_t largo = sizeof s;
    if (::getsockname(static_cast<int>(socket_), reinterpret_cast<sockaddr*>(&s), &largo) != 0) return std::nullopt;
    return de_sockaddr(s);
}

std::optional<std::string> SocketUdp::enviar(const DireccionIPv4& destino, std::string_view datos) {
    if (socket_ < 0) return error_.value_or("socket cerrado");
    const sockaddr_in d = a_sockaddr(destino);
    ssize_t n;
    do {
        n = ::sendto(static_cast<int>(socket_), datos.data(), datos.size(), 0, reinterpret_cast<const sockaddr*>(&d),
                     sizeof d);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return texto_error(errno);
    if (static_cast<size_t>(n) != datos.size()) return std::string("datagrama enviado a medias");
    return std::nullopt;
}

std::optional<Datagrama> SocketUdp::recibir(std::chrono::milliseconds espera) {
    if (socket_ < 0) return std::nullopt;
    // One fixed deadline, so that retries share a single wait instead of each starting it afresh.
    const auto limite = std::chrono::steady_clock::now() + espera;
    std::vector<char> bufer(65536);
    for (;;) {
        // Rounded up: with 0.4 ms left poll gets 1, not 0, which would spin until the deadline. A
        // wait of zero still picks up a datagram already queued.
        const auto queda = std::chrono::ceil<std::chrono::milliseconds>(limite - std::chrono::steady_clock::now());
        pollfd p{static_cast<int>(socket_), POLLIN, 0};
        const int listo = ::poll(&p, 1, queda.count() > 0 ? static_cast<int>(queda.count()) : 0);
        if (listo < 0 && errno == EINTR) continue;
        if (listo <= 0) return std::nullopt;
        sockaddr_in origen{};
        socklen_t largo = sizeof origen;
        // Readiness from poll can be stale, as when a datagram fails its checksum; without
        // MSG_DONTWAIT this call could then block past the deadline.
        const ssize_t n = ::recvfrom(static_cast<int>(socket_), bufer.data(), bufer.size(), MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&origen), &largo);
        // Zero bytes is a valid empty datagram, not an end of stream.
        if (n >= 0 && largo == sizeof origen && origen.sin_family == AF_INET)
            return Datagrama{std::string(bufer.data(), static_cast<size_t>(n)), de_sockaddr(origen)};
        // An ICMP error reported for an earlier send, a spurious wake-up or an interrupted call:
        // none of them is an answer, so the wait goes on until its end.
        if (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK && errno != ECONNREFUSED)
            return std::nullopt;
        // Keeps a run of ignored errors from holding the loop past the deadline, since poll
        // reports a ready socket even with a zero timeout.
        if (std::chrono::steady_clock::now() >= limite) return std::nullopt;
    }
}

}  // namespace zenth::plataforma
