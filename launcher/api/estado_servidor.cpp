#include <algorithm>

#include "launcher/game/estado_servidor.h"
#include "launcher/api/launcher_api.h"

namespace zenth {
namespace {

// The page's answer comes within this, whoever runs the exchange.
constexpr std::chrono::milliseconds PLAZO_RESPUESTA{2000};

json a_json(const juego::EstadoServidor& e) {
    if (!e.en_linea) return {{"en_linea", false}};
    return {{"en_linea", true},
            {"nombre", e.informacion.nombre},
            {"jugadores", e.informacion.jugadores},
            {"maximo", e.informacion.maximo},
            {"modo", e.informacion.modo},
            {"idioma", e.informacion.idioma},
            {"ping_ms", e.ping_ms}};
}

}  // namespace

json LauncherAPI::estado_servidor() {
    const auto& d = opciones_.despliegue;
    const auto servidor = juego::direccion_servidor(d.SERVER_IP, d.SERVER_PORT);
    // An address that is not one is never asked: the server is simply not available.
    if (!servidor) return a_json({});
    // A little of the time is kept for the bridge's own work.
    const auto plazo = PLAZO_RESPUESTA - std::chrono::milliseconds(100);
    const auto limite = std::min(opciones_.limite_estado_servidor, plazo);
    return a_json(estado_servidor_.obtener([&] { return juego::consultar_estado_servidor(*servidor, limite); }, plazo));
}

}  // namespace zenth
