/*
 * Turns the fetched rows into the map the monitor keeps, and runs one cycle's folder tests from
 * cheapest to widest. Each test runs only if those before it found nothing, and the first finding
 * becomes the message returned.
 */
#include "launcher/anticheat/monitor.h"

#include "launcher/anticheat/comprobacion.h"
#include "launcher/anticheat/comprobacion_en_orden.h"
#include "launcher/consola.h"

namespace zenth::anticheat {

MapaWhitelist whitelist_del_monitor(const std::optional<json>& datos) {
    // Must come first: it also covers an absent value, which `*datos` below could not be read
    // from.
    if (whitelist_no_obtenida(datos)) return {};
    try {
        return construir_whitelist(*datos, true);
    } catch (const std::exception& e) {
        imprimir(std::string("[ERROR] Whitelist inutilizable; el monitor sigue sin ella: ") + e.what());
        return {};
    }
}

std::optional<std::string> inspeccionar_carpeta_en_partida(const std::filesystem::path& carpeta_juego,
                                                           const MapaWhitelist& whitelist) {
    // Only the decoy's existence counts, judged as the scan judges it.
    if (!senuelo_presente(carpeta_juego))
        return "Se ha detectado una alteración crítica en la sesión de juego.";

    // Built after the decoy test, so a missing decoy starts no reader thread.
    ComprobacionEnOrden comprobacion(carpeta_juego, whitelist);
    for (const auto& entrada : whitelist) {
        const std::string& clave = entrada.first;
        switch (comprobacion.siguiente()) {
            case EstadoEntrada::faltante:
                return "Archivo esencial eliminado durante la partida: " + clave;
            // An unreadable file lands here too, not only one whose digest differs.
            case EstadoEntrada::modificada:
                return "Modificación no autorizada en el archivo: " + clave;
            case EstadoEntrada::intacta:
                break;
        }
    }

    if (const auto archivo = buscar_archivo_no_autorizado(carpeta_juego, whitelist))
        return "Se detectó un archivo no autorizado en plena partida: " + archivo->nombre;
    return std::nullopt;
}

}  // namespace zenth::anticheat
