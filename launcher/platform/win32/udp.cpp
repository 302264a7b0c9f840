/*
 * Sends and receives IPv4 datagrams through one Winsock socket. Both constructors go through
 * abrir, which leaves either a bound socket in socket_ or the reason for the failure in error_.
 * The other methods take -1 as "no socket": enviar then answers with the stored reason, while
 * recibir and direccion_local answer with nothing.
 */
#include "launcher/platform/udp.h"

#include <cstring>
#include <mutex>
#include <vector>

#include <winsock2.h>
#include <ws2tcpip.h>
#include <mswsock.h>

namespace zenth::plataforma {
namespace {

std::string texto_error(int codigo) { return "error de Winsock " + std::to_string(codigo); }

// Winsock must be started once per process before any socket; it stays started until the end.
std::optional<std::string> iniciar_winsock() {
    static std::once_flag una_vez;
    static int resultado = 0;
    std::call_once(una_vez, [] {
        // WSAStartup returns its error code directly. It is kept in a static so that every later
        // socket reports the same failure without another attempt.
        WSADATA datos;
        resultado = WSAStartup(MAKEWORD(2, 2), &datos);
    });
    if (resultado != 0) return texto_error(resultado);
    return std::nullopt;
}

sockaddr_in a_sockaddr(const DireccionIPv4& d) {
    sockaddr_in s{};
    s.sin_family = AF_INET;
    s.sin_port = htons(d.puerto);
    // The octets are already in network order and are copied as they stand; only the port is
    // swapped, so 8080 (0x1F90) is stored as the bytes 1F 90.
    std::memcpy(&s.sin_addr, d.octetos.data(), 4);
    return s;
}

DireccionIPv4 de_sockaddr(const sockaddr_in& s) {
    DireccionIPv4 d;
    std::memcpy(d.octetos.data(), &s.sin_addr, 4);
    d.puerto = ntohs(s.sin_port);
    return d;
}

SOCKET como_socket(std::intptr_t s) { return static_cast<SOCKET>(s); }

}  // namespace

SocketUdp::SocketUdp() { abrir(DireccionIPv4{}); }

SocketUdp::SocketUdp(const DireccionIPv4& local) { abrir(local); }

void SocketUdp::abrir(const DireccionIPv4& local) {
    if (auto e = iniciar_winsock()) {
        error_ = std::move(e);
        return;
    }
    const SOCKET s = ::WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) {
        error_ = texto_error(WSAGetLastError());
        return;
    }
    // Without this, an ICMP "port unreachable" for one send makes the next receive fail with
    // WSAECONNRESET, so a server that is down would end the wait early instead of being waited for.
    BOOL informar = FALSE;
    // Winsock requires this output when the call is not overlapped. The call's own result is not
    // checked: recibir also skips WSAECONNRESET.
    DWORD devuelto = 0;
    ::WSAIoctl(s, SIO_UDP_CONNRESET, &informar, sizeof informar, nullptr, 0, &devuelto, nullptr, nullptr);
    const sockaddr_in direccion = a_sockaddr(local);
    if (::bind(s, reinterpret_cast<const sockaddr*>(&direccion), sizeof direccion) != 0) {
        // Read before closesocket, which may replace the thread's last error.
        error_ = texto_error(WSAGetLastError());
        ::closesocket(s);
        return;
    }
    // Stored only after bind has succeeded, so the destructor never closes a handle that a failed
    // bind already closed.
    socket_ = static_cast<std::intptr_t>(s);
}

SocketUdp::~SocketUdp() {
    if (socket_ != -1) ::closesocket(como_socket(socket_));
}

// Asks the system rather than repeating the requested address: after binding to port 0, this gives
// the port actually assigned.
std::optional<DireccionIPv4> SocketUdp::direccion_local() const {
    if (socket_ == -1) return std::nullopt;
    sockaddr_in s{};
    int largo = sizeof s;
    if (::getsockname(como_socket(socket_), reinterpret_cast<sockaddr*>(&s), &largo) != 0) return std::nullopt;
    return de_sockaddr(s);
}

std::optional<std::string> SocketUdp::enviar(const DireccionIPv4& destino, std::string_view datos) {
    if (socket_ == -1) return error_.value_or("socket cerrado");
    const sockaddr_in d = a_sockaddr(destino);
    const int n = ::sendto(como_socket(socket_), datos.data(), static_cast<int>(datos.size()), 0,
                           reinterpret_cast<const sockaddr*>(&d), sizeof d);
    if (n == SOCKET_ERROR) return texto_error(WSAGetLastError());
    if (static_cast<size_t>(n) != datos.size()) return std::string("datagrama enviado a medias");
    return std::nullopt;
}

std::optional<Datagrama> SocketUdp::recibir(std::chrono::milliseconds espera) {
    if (socket_ == -1) return std::nullopt;
    // The end is fixed once, so arrivals that are skipped do not lengthen the wait.
    const auto limite = std::chrono::steady_clock::now() + espera;
    // Larger than any UDP payload over IPv4 (65507 bytes), so a datagram is not cut.
    std::vector<char> bufer(65536);
    for (;;) {
        // Rounded up so that a remainder below one microsecond does not become a zero wait. 1500
        // ms left gives 1 s and 500000 µs; a wait of zero still polls once and can return a
        // datagram already queued.
        const auto queda = std::chrono::ceil<std::chrono::microseconds>(limite - std::chrono::steady_clock::now());
        const long long us = queda.count() > 0 ? queda.count() : 0;
        // Rebuilt on each turn because select overwrites the set.
        fd_set lectura;
        FD_ZERO(&lectura);
        FD_SET(como_socket(socket_), &lectura);
        timeval t{static_cast<long>(us / 1000000), static_cast<long>(us % 1000000)};
        const int listo = ::select(0, &lectura, nullptr, nullptr, &t);
        if (listo <= 0) return std::nullopt;
        sockaddr_in origen{};
        int largo = sizeof origen;
        const int n = ::recvfrom(como_socket(socket_), bufer.data(), static_cast<int>(bufer.size()), 0,
                                 reinterpret_cast<sockaddr*>(&origen), &largo);
        // Zero bytes is a valid empty datagram, not an end of stream.
        if (n != SOCKET_ERROR && largo == sizeof origen && origen.sin_family == AF_INET)
            return Datagrama{std::string(bufer.data(), static_cast<size_t>(n)), de_sockaddr(origen)};
        // A reset reported for an earlier send is no answer: the wait goes on until its end.
        if (n == SOCKET_ERROR) {
            const int e = WSAGetLastError();
            if (e != WSAECONNRESET && e != WSAEWOULDBLOCK && e != WSAEINTR && e != WSAEMSGSIZE) return std::nullopt;
        }
        if (std::chrono::steady_clock::now() >= limite) return std::nullopt;
    }
}

}  // namespace zenth::plataforma
