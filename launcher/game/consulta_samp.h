// The SA-MP client's UDP query, as the community's game server answers it. Pure: bytes in, values
// out; the exchange itself is in estado_servidor.h.
//
// Every packet starts with an 11-byte header: "SAMP", the server's four IPv4 address bytes, the
// port's low and high bytes, and an opcode. 'i' (information) is answered with the header, a
// password byte, players and max players (u16 little-endian), then the hostname, the game mode and
// the language, each a u32 little-endian length and that many Windows-1252 bytes. 'p' (ping)
// carries four more bytes that come back unchanged.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "launcher/platform/udp.h"

namespace zenth::juego {

inline constexpr std::size_t LARGO_CABECERA_SAMP = 11;
inline constexpr char OPCODE_INFORMACION = 'i';
inline constexpr char OPCODE_PING = 'p';
// Bounds past which an answer is not believed: no SA-MP server has more slots, and its texts are
// short.
inline constexpr std::uint32_t MAXIMO_TEXTO_SAMP = 256;
inline constexpr int MAXIMO_JUGADORES_SAMP = 1000;

using plataforma::Datagrama;
using plataforma::DireccionIPv4;

// SERVER_IP in dotted decimal (four numbers 0-255, no sign, no leading zero) and SERVER_PORT in
// decimal (1-65535); nullopt for anything else, which is then never asked.
std::optional<DireccionIPv4> direccion_servidor(std::string_view ip, std::string_view puerto);

// The information query: the bare header with opcode 'i'.
std::string consulta_informacion(const DireccionIPv4& servidor);
// The ping query: the header with opcode 'p' and the four bytes the answer must repeat.
std::string consulta_ping(const DireccionIPv4& servidor, const std::array<std::uint8_t, 4>& testigo);

struct InformacionServidor {
    bool contrasena = false;
    int jugadores = 0;
    int maximo = 0;
    // UTF-8, decoded from Windows-1252.
    std::string nombre;
    std::string modo;
    std::string idioma;

    friend bool operator==(const InformacionServidor&, const InformacionServidor&) = default;
};

// The answer to `consulta` (as consulta_informacion made it) when the datagram is one: it came from
// the server asked, repeats the query's header, and every length fits inside the datagram and
// within the bounds above, with players no more than max players. Bytes after the language are
// ignored. nullopt for anything else.
std::optional<InformacionServidor> leer_informacion(std::string_view consulta, const DireccionIPv4& servidor,
                                                    const Datagrama& respuesta);

// True when the datagram came from the server asked and repeats the ping query's 15 bytes.
bool es_eco_ping(std::string_view consulta, const DireccionIPv4& servidor, const Datagrama& respuesta);

}  // namespace zenth::juego
