/*
 * Puts the decoy in place when it is absent and checks the whitelist entry by entry up to the
 * first failure. The pass walks the map in step with a ComprobacionEnOrden, which hands back
 * verdicts by position, not by key.
 */
#include "launcher/anticheat/escaneo.h"

#include <thread>

#include "launcher/anticheat/comprobacion.h"
#include "launcher/anticheat/comprobacion_en_orden.h"

namespace zenth::anticheat {

namespace fs = std::filesystem;

std::optional<std::string> asegurar_senuelo(const fs::path& carpeta_juego) {
    if (senuelo_presente(carpeta_juego)) return std::nullopt;
    return escribir_senuelo(carpeta_juego);
}

ResultadoPasadaHash pasada_hash_escaneo(const fs::path& carpeta_juego, const MapaWhitelist& whitelist,
                                        std::chrono::milliseconds pausa, const ObservadorPasadaHash& observador) {
    const std::size_t total = whitelist.empty() ? 1 : whitelist.size();
    ComprobacionEnOrden comprobacion(carpeta_juego, whitelist);
    std::size_t i = 0;
    for (const auto& entrada : whitelist) {
        const std::string& clave = entrada.first;
        ++i;
        if (observador.seguir && !observador.seguir()) return ResultadoPasadaHash::abandonada;
        // With 12 entries the page hears at 5, 10 and 12.
        if (observador.progreso && toca_progreso(i, total)) {
            observador.progreso(porcentaje_progreso(i, total), std::string(PREFIJO_PROGRESO) + clave, i, total);
        }
        if (pausa.count() > 0) std::this_thread::sleep_for(pausa);
        // Exactly one call per turn: a skipped or extra one would pair later verdicts with the
        // wrong key. Returning early destroys `comprobacion`, which stops and joins its reader.
        switch (comprobacion.siguiente()) {
            case EstadoEntrada::intacta: break;
            case EstadoEntrada::faltante: return ResultadoPasadaHash::faltante;
            case EstadoEntrada::modificada: return ResultadoPasadaHash::modificada;
        }
    }
    return ResultadoPasadaHash::completa;
}

}  // namespace zenth::anticheat
