#include <thread>

#include "launcher/anticheat/monitor.h"
#include "launcher/anticheat/procesos_juego.h"
#include "launcher/audio/musica.h"
#include "launcher/consola.h"
#include "launcher/api/launcher_api.h"
#include "launcher/base/texto.h"

namespace zenth {
namespace {

class MonitorEnCurso {
public:
    explicit MonitorEnCurso(std::atomic<int>& contador) : contador_(contador) { ++contador_; }
    ~MonitorEnCurso() { --contador_; }
    MonitorEnCurso(const MonitorEnCurso&) = delete;
    MonitorEnCurso& operator=(const MonitorEnCurso&) = delete;

private:
    std::atomic<int>& contador_;
};

}  // namespace

void LauncherAPI::bucle_monitoreo_activo() {
    MonitorEnCurso en_curso(monitores_en_curso_);
    _bucle_monitoreo_ya_contado();
}

void LauncherAPI::_bucle_monitoreo_ya_contado() {
    try {
        // Fetched once: what the service changes while the game runs is not seen by this monitor.
        std::optional<json> datos;
        try {
            datos = obtener_hashes_permitidos_db();
        } catch (const std::exception& e) {
            imprimir(std::string("[ERROR] No se pudo obtener la whitelist para el monitor: ") + e.what());
        }
        const anticheat::MapaWhitelist whitelist = anticheat::whitelist_del_monitor(datos);
        int contador_verificacion_web = 0;

        for (;;) {
            // Only here: a flag cleared during the sleep still lets the cycle under way run in full.
            if (!monitoreando) return;
            std::this_thread::sleep_for(opciones().periodo_monitor);

            if (!anticheat::hay_proceso_de_juego()) {
                monitoreando = false;
                // Muted by hand: the music stays paused and its flag untouched.
                try {
                    if (audio::reanudar_musica_tras_juego(musica_silenciada_manualmente))
                        imprimir("[AUDIO] Música reanudada al cerrar el juego.");
                } catch (const std::exception& e) {
                    imprimir(std::string("[AUDIO ERROR] No se pudo reanudar: ") + e.what());
                }
                return;
            }

            if (++contador_verificacion_web >= opciones().ciclos_por_reverificacion) {
                contador_verificacion_web = 0;
                const auto [registrado, mensaje] = verificar_jugador_registrado(player_name.leer());
                if (!registrado) {
                    forzar_cierre_por_trampa("Seguridad: " + mensaje);
                    return;
                }
            }

            // Read afresh each cycle: the player may pick another folder while the game runs.
            const std::string carpeta_texto = gta_folder_path.leer();
            if (carpeta_texto.empty()) continue;
            const std::filesystem::path carpeta = ruta_utf8(carpeta_texto);
            std::error_code ec;
            if (!std::filesystem::exists(carpeta, ec)) continue;

            if (const auto hallazgo = anticheat::inspeccionar_carpeta_en_partida(carpeta, whitelist)) {
                forzar_cierre_por_trampa(*hallazgo);
                return;
            }
        }
    } catch (const std::exception& e) {
        // No exception leaves a monitor thread; the game goes on unwatched, as after any end.
        imprimir(std::string("[ERROR] El monitor de juego se detuvo: ") + e.what());
    }
}

void LauncherAPI::forzar_cierre_por_trampa(const std::string& mensaje) {
    anticheat::matar_procesos_de_juego();
    llamar_funcion_ui("mostrarArchivoBaneado", {"Anti-Cheat Activo", "", mensaje});
    monitoreando = false;
}

}  // namespace zenth
