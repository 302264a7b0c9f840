/*
 * Builds the bytes of the two SA-MP queries and checks the datagrams that come back, without doing
 * any network work. An address is parsed once into octets and port, and the same header builder
 * serves both queries. The readers take the query as it was sent, compare sender and header
 * against it first, and only then look at the body. Whatever does not fit yields nullopt or false,
 * never a partly filled result.
 */
#include "launcher/game/consulta_samp.h"

#include "launcher/base/windows_1252.h"

namespace zenth::juego {
namespace {

// A whole decimal number of at most `cifras` digits, without sign or leading zero.
std::optional<unsigned> numero(std::string_view t, std::size_t cifras) {
    // The callers pass 3 or 5 digits, so the sum stays at or below 99999 and cannot overflow. A
    // lone "0" is accepted here while "00" and "07" are not; the range is left to the caller.
    if (t.empty() || t.size() > cifras) return std::nullopt;
    if (t.size() > 1 && t[0] == '0') return std::nullopt;
    unsigned v = 0;
    for (const char c : t) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    return v;
}

std::string cabecera(const DireccionIPv4& servidor, char opcode) {
    std::string c = "SAMP";
    for (const auto o : servidor.octetos) c += static_cast<char>(o);
    // Low byte first, whatever the byte order of the machine: port 7777 is 0x1E61, so 0x61 goes
    // out before 0x1E.
    c += static_cast<char>(servidor.puerto & 0xFF);
    c += static_cast<char>(servidor.puerto >> 8);
    c += opcode;
    return c;
}

// Reads little-endian values and length-prefixed texts, refusing to step past the end.
class Lector {
public:
    explicit Lector(std::string_view datos) : datos_(datos) {}

    std::optional<std::uint32_t> entero(std::size_t bytes) {
        // pos_ must never exceed the size, or this unsigned subtraction would wrap and let the
        // read pass. On refusal the position does not move. The result holds four bytes at most;
        // the bytes 0x2C 0x01 read as 0x012C, that is 300.
        if (datos_.size() - pos_ < bytes) return std::nullopt;
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < bytes; ++k)
            v |= static_cast<std::uint32_t>(static_cast<unsigned char>(datos_[pos_ + k])) << (8 * k);
        pos_ += bytes;
        return v;
    }

    std::optional<std::string> texto() {
        const auto largo = entero(4);
        // The length is tested against what remains after its own four bytes were consumed. A
        // refused text leaves the position just past the length, so the caller has to stop there.
        if (!largo || *largo > MAXIMO_TEXTO_SAMP || datos_.size() - pos_ < *largo) return std::nullopt;
        const std::string_view bytes = datos_.substr(pos_, *largo);
        pos_ += *largo;
        return decodificar_windows_1252(bytes);
    }

    // Does not check the bound itself: the caller must already know that this many bytes exist, as
    // cabecera_valida establishes for the header.
    void saltar(std::size_t bytes) { pos_ += bytes; }

private:
    std::string_view datos_;
    std::size_t pos_ = 0;
};

// Both sizes are checked before the substr comparison, so that two short texts that happen to be
// equal cannot pass as matching headers.
bool cabecera_valida(std::string_view consulta, const DireccionIPv4& servidor, const Datagrama& respuesta) {
    return consulta.size() >= LARGO_CABECERA_SAMP && respuesta.origen == servidor &&
           respuesta.datos.size() >= LARGO_CABECERA_SAMP &&
           std::string_view(respuesta.datos).substr(0, LARGO_CABECERA_SAMP) == consulta.substr(0, LARGO_CABECERA_SAMP);
}

}  // namespace

std::optional<DireccionIPv4> direccion_servidor(std::string_view ip, std::string_view puerto) {
    DireccionIPv4 d;
    for (int k = 0; k < 4; ++k) {
        const auto punto = ip.find('.');
        // A dot must be found for the first three numbers and must be missing for the fourth.
        // "1.2.3" fails at k = 2, where no dot is left, and "1.2.3.4.5" fails at k = 3, where one
        // still is.
        if ((punto == std::string_view::npos) != (k == 3)) return std::nullopt;
        const auto octeto = numero(ip.substr(0, punto), 3);
        if (!octeto || *octeto > 255) return std::nullopt;
        d.octetos[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(*octeto);
        if (k < 3) ip.remove_prefix(punto + 1);
    }
    const auto p = numero(puerto, 5);
    if (!p || *p == 0 || *p > 65535) return std::nullopt;
    d.puerto = static_cast<std::uint16_t>(*p);
    return d;
}

std::string consulta_informacion(const DireccionIPv4& servidor) { return cabecera(servidor, OPCODE_INFORMACION); }

std::string consulta_ping(const DireccionIPv4& servidor, const std::array<std::uint8_t, 4>& testigo) {
    std::string c = cabecera(servidor, OPCODE_PING);
    for (const auto b : testigo) c += static_cast<char>(b);
    return c;
}

std::optional<InformacionServidor> leer_informacion(std::string_view consulta, const DireccionIPv4& servidor,
                                                    const Datagrama& respuesta) {
    // The query must be a bare information header; a 15-byte ping query is refused here, so its
    // echo is never read as server data.
    if (consulta.size() != LARGO_CABECERA_SAMP || consulta.back() != OPCODE_INFORMACION) return std::nullopt;
    if (!cabecera_valida(consulta, servidor, respuesta)) return std::nullopt;
    Lector l(respuesta.datos);
    l.saltar(LARGO_CABECERA_SAMP);
    const auto contrasena = l.entero(1);
    const auto jugadores = l.entero(2);
    const auto maximo = l.entero(2);
    if (!contrasena || !jugadores || !maximo) return std::nullopt;
    // Equality is allowed, so a full server such as 50 of 50 is accepted, while 51 of 50 rejects
    // the whole answer.
    if (*maximo > static_cast<std::uint32_t>(MAXIMO_JUGADORES_SAMP) || *jugadores > *maximo) return std::nullopt;
    // Each text is checked before the next is read, because the next one starts wherever the
    // previous one ended.
    auto nombre = l.texto();
    if (!nombre) return std::nullopt;
    auto modo = l.texto();
    if (!modo) return std::nullopt;
    auto idioma = l.texto();
    if (!idioma) return std::nullopt;
    InformacionServidor info;
    info.contrasena = *contrasena != 0;
    info.jugadores = static_cast<int>(*jugadores);
    info.maximo = static_cast<int>(*maximo);
    info.nombre = std::move(*nombre);
    info.modo = std::move(*modo);
    info.idioma = std::move(*idioma);
    return info;
}

bool es_eco_ping(std::string_view consulta, const DireccionIPv4& servidor, const Datagrama& respuesta) {
    constexpr std::size_t LARGO = LARGO_CABECERA_SAMP + 4;
    // The size test comes first because indexing the opcode at position 10 needs it. The answer
    // may be longer than 15 bytes; only the first 15 are compared.
    return consulta.size() == LARGO && consulta[LARGO_CABECERA_SAMP - 1] == OPCODE_PING &&
           cabecera_valida(consulta, servidor, respuesta) && respuesta.datos.size() >= LARGO &&
           std::string_view(respuesta.datos).substr(0, LARGO) == consulta;
}

}  // namespace zenth::juego
