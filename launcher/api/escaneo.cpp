/*
 * Runs the folder scan that decides whether escaneo_exitoso, the flag lanzar_juego tests, gets
 * set. A request takes a number and starts a thread, which clears the flag, stores name and
 * folder, verifies the player, compares the folder with the whitelist, verifies again and only
 * then sets the flag. Outcomes reach the page through llamar_funcion_ui, not through a return
 * value. Scans may overlap: they share the generation counter, and an older one gives up at its
 * next check.
 */
#include <filesystem>
#include <system_error>
#include <thread>

#include "launcher/platform/hilo.h"
#include "launcher/anticheat/comprobacion.h"
#include "launcher/anticheat/escaneo.h"
#include "launcher/anticheat/politica.h"
#include "launcher/consola.h"
#include "launcher/api/launcher_api.h"
#include "launcher/base/texto.h"

namespace zenth {
namespace {

// An empty path counts as absent, and so does one whose status cannot be read: the error_code
// overload returns false instead of throwing.
bool existe(const std::string& ruta) {
    std::error_code ec;
    return !ruta.empty() && std::filesystem::exists(ruta_utf8(ruta), ec);
}

}  // namespace

bool LauncherAPI::iniciar_escaneo_gta(const std::string& gta_path, const std::string& player_name) {
    // Taking the number here, on the page's call, orders scans as the page asked for them.
    const std::uint64_t generacion = ++generacion_escaneo_;
    ++escaneos_en_curso_;
    try {
        plataforma::lanzar_hilo_independiente([this, gta_path, player_name, generacion] {
            _proceso_escaneo_segundo_plano(gta_path, player_name, generacion);
            --escaneos_en_curso_;  // the thread's last touch of this object
        });
    } catch (const std::exception& e) {
        // No thread ran, so its own decrement never comes; without this one the count would never
        // return to 0.
        --escaneos_en_curso_;
        imprimir(std::string(anticheat::PREFIJO_ERROR_HILO) + "no se pudo iniciar el escaneo: " + e.what());
    }
    // True also when the thread could not start: it says nothing about the scan's outcome.
    return true;
}

// A scan that a newer one has replaced (vigente() false) ends silently at its next step: the page
// follows the newest scan only, and only the newest may touch escaneo_exitoso.
void LauncherAPI::_proceso_escaneo_segundo_plano(const std::string& gta_path, const std::string& nombre,
                                                 std::uint64_t generacion) {
    using namespace anticheat;
    // If scan 3 is running and the page asks again, the counter becomes 4 and this is false for
    // scan 3 from then on.
    const auto vigente = [&] { return generacion_escaneo_.load() == generacion; };
    const auto banear = [&](std::string_view titulo, std::string_view mensaje) {
        llamar_funcion_ui("mostrarArchivoBaneado", {titulo, std::string_view(), mensaje});
    };
    try {
        // 1. Reset.
        {
            std::lock_guard lock(mutex_escaneo_);
            if (!vigente()) return;
            escaneo_exitoso = false;
        }

        // 2-3. Adopt the name and the folder the page shows.
        if (!en_blanco(nombre)) {
            player_name.escribir(recortar(nombre));
            guardar_configuracion();
        }
        // A folder that does not exist leaves the stored one in place, and the scan goes on with
        // that.
        if (existe(gta_path)) {
            gta_folder_path.escribir(gta_path);
            guardar_configuracion();
        }

        // 4. First verification, before the folder is looked at.
        const auto [registrado, mensaje] = verificar_jugador_registrado(player_name.leer());
        if (!vigente()) return;
        if (!registrado) {
            llamar_funcion_ui("mostrarMensajeNoRegistrado", {mensaje});
            return;
        }

        // 5. Folder test.
        const std::string carpeta_texto = gta_folder_path.leer();
        if (!existe(carpeta_texto)) return;
        const std::filesystem::path carpeta = ruta_utf8(carpeta_texto);

        // 6. Decoy file.
        if (const auto error = asegurar_senuelo(carpeta)) {
            imprimir(std::string(PREFIJO_ERROR_HILO) + *error);
            return;
        }

        // 7-8. Whitelist.
        const auto datos = obtener_hashes_permitidos_db();
        if (!vigente()) return;
        // A list that could not be fetched ends the scan here; this test must catch nullopt,
        // because *datos is read below without another.
        if (whitelist_no_obtenida(datos)) {
            banear(TITULO_ERROR_RED, MENSAJE_ERROR_RED);
            return;
        }
        const MapaWhitelist whitelist = construir_whitelist(*datos, true);

        // 9. Hash pass.
        ObservadorPasadaHash observador;
        observador.seguir = vigente;
        observador.progreso = [&](int porcentaje, const std::string& texto, std::size_t i, std::size_t total) {
            llamar_funcion_ui("actualizarProgreso",
                              {std::int64_t{porcentaje}, std::string_view(texto), std::int64_t{0},
                               static_cast<std::int64_t>(i), static_cast<std::int64_t>(total)});
        };
        switch (pasada_hash_escaneo(carpeta, whitelist, opciones().pausa_por_entrada_escaneo, observador)) {
            case ResultadoPasadaHash::completa: break;
            case ResultadoPasadaHash::abandonada: return;
            case ResultadoPasadaHash::faltante: banear(TITULO_ERROR_INTEGRIDAD, MENSAJE_FALTANTES); return;
            case ResultadoPasadaHash::modificada: banear(TITULO_ERROR_INTEGRIDAD, MENSAJE_MODIFICADOS); return;
        }

        // 10. Forbidden-file walk.
        const bool prohibido = buscar_archivo_no_autorizado(carpeta, whitelist).has_value();
        // The walk is not given vigente, so it runs to its end even when replaced; its finding is
        // then dropped here.
        if (!vigente()) return;
        if (prohibido) {
            banear(TITULO_MODIFICACION, MENSAJE_COMPLEMENTOS);
            return;
        }

        // 11. Final verification.
        const auto [sigue_registrado, mensaje_final] = verificar_jugador_registrado(player_name.leer());
        if (!vigente()) return;
        if (!sigue_registrado) {
            banear(TITULO_ACCESO_DENEGADO, mensaje_final);
            return;
        }

        // 12. Success: the flag first, then the page.
        {
            // Without the lock, scan 3 could pass the test, scan 4 reset the flag, and scan 3 then
            // set it while 4 is still checking.
            std::lock_guard lock(mutex_escaneo_);
            if (!vigente()) return;
            escaneo_exitoso = true;
        }
        llamar_funcion_ui("mostrarResultadosExitosos");
    } catch (const std::exception& e) {
        // Nothing may escape: the calling lambda would skip its decrement of escaneos_en_curso_.
        imprimir(std::string(PREFIJO_ERROR_HILO) + e.what());
    } catch (...) {
        imprimir(std::string(PREFIJO_ERROR_HILO) + "error desconocido");
    }
}

}  // namespace zenth
