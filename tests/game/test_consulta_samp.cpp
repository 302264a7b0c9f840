// The SA-MP query's bytes: the packets the launcher sends and the answers it believes.
#include <gtest/gtest.h>

#include "launcher/game/consulta_samp.h"

namespace zenth::juego {
namespace {

using namespace std::string_literals;

// Port 7777 is 0x1E61, so its bytes travel as 61 1E, and the address as CB 00 71 07. The header
// literals below spell out these values and must change with them.
const DireccionIPv4 SERVIDOR{{203, 0, 113, 7}, 7777};

// Low byte first: u16(500), 0x01F4, gives F4 01.
std::string u16(unsigned v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
std::string u32(std::uint32_t v) {
    return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF), static_cast<char>((v >> 16) & 0xFF),
            static_cast<char>(v >> 24)};
}
// The prefix counts bytes, not characters: texto("Espa\xF1ol") starts with 07 00 00 00.
std::string texto(const std::string& bytes) { return u32(static_cast<std::uint32_t>(bytes.size())) + bytes; }

TEST(ConsultaSamp, LasConsultasLlevanLaCabeceraConDireccionYPuerto) {
    // The s suffix keeps the zero byte inside the literal; as a plain C string it would end after
    // CB. The opcode letter can follow \x1E directly because i and p are not hex digits.
    EXPECT_EQ(consulta_informacion(SERVIDOR), "SAMP\xCB\x00\x71\x07\x61\x1Ei"s);
    EXPECT_EQ(consulta_ping(SERVIDOR, {1, 2, 0xFE, 0xFF}), "SAMP\xCB\x00\x71\x07\x61\x1Ep\x01\x02\xFE\xFF"s);
    EXPECT_EQ(consulta_informacion({{127, 0, 0, 1}, 65535}), "SAMP\x7F\x00\x00\x01\xFF\xFFi"s);
}

TEST(ConsultaSamp, SoloSePreguntaAUnaDireccionIPv4YUnPuertoValidos) {
    const std::pair<const char*, const char*> validas[] = {{"203.0.113.7", "7777"}, {"0.0.0.0", "1"}, {"255.255.255.255", "65535"}};
    for (const auto& [ip, puerto] : validas) EXPECT_TRUE(direccion_servidor(ip, puerto)) << ip << ":" << puerto;
    EXPECT_EQ(direccion_servidor("203.0.113.7", "7777"), SERVIDOR);

    // Each row breaks one rule, so a parser that is lax in a single respect fails here: leading
    // zeros, signs, spaces, missing or extra octets, host names, IPv6, and ports outside 1 to
    // 65535.
    const std::pair<const char*, const char*> invalidas[] = {
        {"", "7777"},           {"203.0.113", "7777"},  {"203.0.113.7.1", "7777"}, {"256.0.0.1", "7777"},
        {"203.0.113.07", "7777"}, {"+1.2.3.4", "7777"}, {"1.2.3.4 ", "7777"},      {"zenth.example", "7777"},
        {"1..2.3", "7777"},     {"1.2.3.4", "0"},       {"1.2.3.4", "65536"},      {"1.2.3.4", "07777"},
        {"1.2.3.4", ""},        {"1.2.3.4", "77a"},     {"::1", "7777"},           {"1.2.3.4", "123456"},
    };
    for (const auto& [ip, puerto] : invalidas) EXPECT_FALSE(direccion_servidor(ip, puerto)) << ip << ":" << puerto;
}

TEST(ConsultaSamp, TablaDeRespuestasDeInformacion) {
    const std::string consulta = consulta_informacion(SERVIDOR);
    // An answer opens with the query's own 11 bytes: SAMP, four of address, two of port and the
    // opcode.
    const std::string cabecera = consulta;
    // After the header come the password flag, players and slots as 16-bit numbers, then three
    // texts with 32-bit lengths. The F1 byte must come back as a UTF-8 ñ.
    const std::string buena = cabecera + "\x00"s + u16(12) + u16(500) + texto("Zenth Roleplay") + texto("Roleplay") +
                              texto("Espa\xF1ol");
    const InformacionServidor esperada{false, 12, 500, "Zenth Roleplay", "Roleplay", "Español"};
    const std::string cabecera_otro_puerto = "SAMP\xCB\x00\x71\x07\x62\x1Ei"s;

    struct Caso {
        const char* nombre;
        std::string datos;
        // With these defaults, a row that gives only a name and bytes is a packet from the right
        // server that must be rejected.
        DireccionIPv4 origen = SERVIDOR;
        std::optional<InformacionServidor> esperado = std::nullopt;
    };
    // Limits are tested on both sides: texts of 256 bytes pass and 257 fail, 1000 slots pass and
    // 1001 fail, 1000 players of 1000 pass and 501 of 500 fail. The offsets follow the layout: 11
    // + 5 + 2 ends halfway through the first length. A length of 0xFFFFFFFF must not wrap around a
    // bounds check.
    const Caso casos[] = {
        {"buena", buena, SERVIDOR, esperada},
        {"bytes de más al final", buena + "xyz", SERVIDOR, esperada},
        {"con contraseña, lleno y textos vacíos", cabecera + "\x01"s + u16(1000) + u16(1000) + texto("") + texto("") + texto(""),
         SERVIDOR, InformacionServidor{true, 1000, 1000, "", "", ""}},
        {"textos de 256 bytes", cabecera + "\x00"s + u16(0) + u16(1) + texto(std::string(256, 'a')) + texto("m") + texto("i"),
         SERVIDOR, InformacionServidor{false, 0, 1, std::string(256, 'a'), "m", "i"}},
        {"Windows-1252", cabecera + "\x00"s + u16(0) + u16(1) + texto("\x80 \x93Zenth\x94 \xE1\x9F") + texto("m") + texto("i"),
         SERVIDOR, InformacionServidor{false, 0, 1, "€ “Zenth” áŸ", "m", "i"}},
        {"de otra dirección", buena, DireccionIPv4{{203, 0, 113, 8}, 7777}},
        {"de otro puerto", buena, DireccionIPv4{{203, 0, 113, 7}, 7778}},
        {"de loopback", buena, DireccionIPv4{{127, 0, 0, 1}, 7777}},
        {"cabecera de otro puerto", cabecera_otro_puerto + buena.substr(11)},
        {"opcode de ping", "SAMP\xCB\x00\x71\x07\x61\x1Ep"s + buena.substr(11)},
        {"sin SAMP", "SAMQ" + buena.substr(4)},
        {"vacía", ""},
        {"solo la cabecera", cabecera},
        {"cortada en los contadores", cabecera + "\x00"s + u16(12) + "\x01"},
        {"cortada en un largo", buena.substr(0, 11 + 5 + 2)},
        {"cortada en el idioma", buena.substr(0, buena.size() - 1)},
        {"largo más allá del paquete", cabecera + "\x00"s + u16(12) + u16(500) + u32(20) + "Zenth"},
        {"largo enorme", cabecera + "\x00"s + u16(12) + u16(500) + u32(0xFFFFFFFF) + "Zenth"},
        {"nombre de 257 bytes", cabecera + "\x00"s + u16(0) + u16(1) + texto(std::string(257, 'a')) + texto("m") + texto("i")},
        {"modo de 257 bytes", cabecera + "\x00"s + u16(0) + u16(1) + texto("n") + texto(std::string(257, 'a')) + texto("i")},
        {"idioma de 257 bytes", cabecera + "\x00"s + u16(0) + u16(1) + texto("n") + texto("m") + texto(std::string(257, 'a'))},
        {"más jugadores que plazas", cabecera + "\x00"s + u16(501) + u16(500) + texto("n") + texto("m") + texto("i")},
        {"más de 1000 plazas", cabecera + "\x00"s + u16(12) + u16(1001) + texto("n") + texto("m") + texto("i")},
        {"plazas imposibles", cabecera + "\x00"s + u16(12) + u16(65535) + texto("n") + texto("m") + texto("i")},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        EXPECT_EQ(leer_informacion(consulta, SERVIDOR, Datagrama{c.datos, c.origen}), c.esperado);
    }
    // An answer is only an answer to the information query.
    EXPECT_FALSE(leer_informacion(consulta_ping(SERVIDOR, {1, 2, 3, 4}), SERVIDOR, Datagrama{buena, SERVIDOR}));
}

TEST(ConsultaSamp, ElEcoDelPingRepiteLaConsultaEntera) {
    // The query is 15 bytes long, the 11 of the header plus the four token bytes, so substr(0, 14)
    // below drops just the last token byte.
    const std::string consulta = consulta_ping(SERVIDOR, {9, 8, 7, 6});
    struct Caso {
        const char* nombre;
        std::string datos;
        DireccionIPv4 origen = SERVIDOR;
        bool eco = false;
    };
    // The changed token ends in 7 instead of 6, and the information header carries the right token
    // after the wrong opcode. Comparing only the header or only the token would let one of them
    // through.
    const Caso casos[] = {
        {"eco", consulta, SERVIDOR, true},
        {"eco con bytes de más", consulta + "x", SERVIDOR, true},
        {"otro testigo", consulta.substr(0, 14) + "\x07", SERVIDOR, false},
        {"cortado", consulta.substr(0, 14)},
        {"de otra dirección", consulta, DireccionIPv4{{198, 51, 100, 1}, 7777}},
        {"cabecera de información", consulta_informacion(SERVIDOR) + "\x09\x08\x07\x06"},
        {"vacío", ""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        // The sender is compared as well as the bytes: a perfect echo from another address is no
        // echo.
        EXPECT_EQ(es_eco_ping(consulta, SERVIDOR, Datagrama{c.datos, c.origen}), c.eco);
    }
}

}  // namespace
}  // namespace zenth::juego
