/*
 * Turns fetched whitelist data into a map and runs one round of checks on the game folder against
 * it. The checks run on a short-lived thread that writes its finding or its error text into locals
 * of the waiting caller, which reads them after the join. The first finding ends the round, so the
 * later and costlier tests are skipped. When no thread can be started, the same checks run
 * directly on the caller.
 */
#include "launcher/anticheat/monitor.h"

#include <stdexcept>
#include <thread>

#include "launcher/anticheat/comprobacion.h"
#include "launcher/consola.h"
#include "launcher/platform/prioridad_hilo.h"

namespace zenth::anticheat {

MapaWhitelist whitelist_del_monitor(const std::optional<json>& datos) {
    if (whitelist_no_obtenida(datos)) return {};
    try {
        // `true` lower-cases the keys, the form that the paths built by the folder walk are looked
        // up in.
        return construir_whitelist(*datos, true);
    } catch (const std::exception& e) {
        imprimir(std::string("[ERROR] Whitelist inutilizable; el monitor sigue sin ella: ") + e.what());
        return {};
    }
}

namespace {

std::optional<std::string> inspeccionar_aqui(const std::filesystem::path& carpeta_juego, const MapaWhitelist& whitelist) {
    // Only the decoy's existence counts, judged as the scan judges it.
    ResolutorRutas resolutor(carpeta_juego);
    if (!senuelo_presente(resolutor)) return "Se ha detectado una alteración crítica en la sesión de juego.";

    // An empty map makes no pass here, so the decoy test is followed directly by the walk.
    for (const auto& [clave, digest] : whitelist) {
        switch (comprobar_entrada(resolutor, clave, digest)) {
            case EstadoEntrada::faltante:
                return "Archivo esencial eliminado durante la partida: " + clave;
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

}  // namespace

std::optional<std::string> inspeccionar_carpeta_en_partida(const std::filesystem::path& carpeta_juego,
                                                           const MapaWhitelist& whitelist,
                                                           const std::function<void()>& en_el_hilo) {
    std::optional<std::string> hallazgo;
    std::optional<std::string> fallo;
    // An exception leaving a thread's function ends the whole process, so both handlers turn it
    // into text in `fallo` for the caller to throw.
    const auto trabajo = [&]() noexcept {
        try {
            // A thread that ends with the cycle: its priority never has to be raised again, which
            // an unprivileged thread on Linux could not do.
            (void)plataforma::pasar_hilo_a_segundo_plano();
            if (en_el_hilo) en_el_hilo();
            hallazgo = inspeccionar_aqui(carpeta_juego, whitelist);
        } catch (const std::exception& e) {
            fallo = e.what();
        } catch (...) {
            fallo = "fallo desconocido";
        }
    };
    std::thread hilo;
    // This try covers thread creation alone; errors of the checks come back through `fallo`.
    try {
        hilo = std::thread(trabajo);
    } catch (...) {
        // No thread: this cycle runs here, at the caller's priority.
        if (en_el_hilo) en_el_hilo();
        return inspeccionar_aqui(carpeta_juego, whitelist);
    }
    // The thread writes to this function's locals by reference: they may be read, or go out of
    // scope, only after the join.
    hilo.join();
    if (fallo) throw std::runtime_error(*fallo);
    return hallazgo;
}

}  // namespace zenth::anticheat
