// UDP datagrams over IPv4: short questions and answers with a game server.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zenth::plataforma {

struct DireccionIPv4 {
    std::array<std::uint8_t, 4> octetos{};
    std::uint16_t puerto = 0;

    friend bool operator==(const DireccionIPv4&, const DireccionIPv4&) = default;
};

struct Datagrama {
    std::string datos;
    DireccionIPv4 origen;
};

// One UDP socket, closed by the destructor. Never throws: a socket that could not be made says
// why through error(), and then sends nothing and receives nothing.
class SocketUdp {
public:
    // Bound to a free port on every interface.
    SocketUdp();
    // Bound to this address; a port of 0 takes any free one.
    explicit SocketUdp(const DireccionIPv4& local);
    ~SocketUdp();
    SocketUdp(const SocketUdp&) = delete;
    SocketUdp& operator=(const SocketUdp&) = delete;

    const std::optional<std::string>& error() const { return error_; }

    // The address and port it is bound to.
    std::optional<DireccionIPv4> direccion_local() const;

    // Sends one datagram. nullopt when it left; otherwise the error text.
    std::optional<std::string> enviar(const DireccionIPv4& destino, std::string_view datos);

    // The next datagram from anyone, waiting at most `espera`; nullopt when none came in time or
    // the socket failed. Datagrams longer than 64 KiB cannot exist over IPv4.
    std::optional<Datagrama> recibir(std::chrono::milliseconds espera);

private:
    void abrir(const DireccionIPv4& local);

    std::intptr_t socket_ = -1;
    std::optional<std::string> error_;
};

}  // namespace zenth::plataforma
