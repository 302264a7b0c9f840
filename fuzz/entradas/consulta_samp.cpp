#include "fuzz/comun.h"
#include "launcher/game/consulta_samp.h"
#include "launcher/base/texto.h"
#include "launcher/base/windows_1252.h"

namespace zenth::fuzz {

int consulta_samp(const std::uint8_t* datos, std::size_t tamano) {
    constexpr std::string_view O = "consulta_samp";
    const std::string_view bytes = como_texto(datos, tamano);
    const juego::DireccionIPv4 servidor{{203, 0, 113, 7}, 7777};

    // The bytes as the information answer, from the server asked and from anyone else.
    const std::string consulta = juego::consulta_informacion(servidor);
    const juego::Datagrama respuesta{std::string(bytes), servidor};
    if (const auto info = juego::leer_informacion(consulta, servidor, respuesta)) {
        ZENTH_EXIGIR(O, bytes.substr(0, juego::LARGO_CABECERA_SAMP) == consulta, visible(bytes));
        ZENTH_EXIGIR(O, info->jugadores >= 0 && info->jugadores <= info->maximo, visible(bytes));
        ZENTH_EXIGIR(O, info->maximo <= juego::MAXIMO_JUGADORES_SAMP, visible(bytes));
        for (const auto* t : {&info->nombre, &info->modo, &info->idioma}) {
            ZENTH_EXIGIR(O, es_utf8_valido(*t), visible(*t));
            // Each text came from at most 256 bytes of the packet, and goes back to them.
            ZENTH_EXIGIR(O, codificar_windows_1252(*t).size() <= juego::MAXIMO_TEXTO_SAMP, visible(*t));
        }
        juego::Datagrama ajena = respuesta;
        ajena.origen.octetos[3] ^= 1;
        ZENTH_EXIGIR(O, !juego::leer_informacion(consulta, servidor, ajena), visible(bytes));
        ajena = respuesta;
        ajena.origen.puerto ^= 1;
        ZENTH_EXIGIR(O, !juego::leer_informacion(consulta, servidor, ajena), visible(bytes));
    }

    // The bytes as a ping's echo: only the exact query (and what follows it) counts.
    const std::string ping = juego::consulta_ping(servidor, {1, 2, 3, 4});
    if (juego::es_eco_ping(ping, servidor, respuesta))
        ZENTH_EXIGIR(O, bytes.substr(0, ping.size()) == ping, visible(bytes));

    // The bytes as "ip:port" from despliegue.json: when accepted, the query's header carries them.
    const auto corte = bytes.find(':');
    if (corte != std::string_view::npos) {
        if (const auto d = juego::direccion_servidor(bytes.substr(0, corte), bytes.substr(corte + 1))) {
            const std::string c = juego::consulta_informacion(*d);
            ZENTH_EXIGIR(O, c.size() == juego::LARGO_CABECERA_SAMP && c.compare(0, 4, "SAMP") == 0, visible(bytes));
            ZENTH_EXIGIR(O, d->puerto != 0, visible(bytes));
        }
    }
    return 0;
}

}  // namespace zenth::fuzz
