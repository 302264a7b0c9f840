#include <thread>

#include "launcher/platform/hilo.h"
#include "launcher/audio/musica.h"
#include "launcher/consola.h"
#include "launcher/game/lanzamiento.h"
#include "launcher/api/launcher_api.h"
#include "launcher/base/texto.h"

namespace zenth {
namespace {

json resultado(bool success, const std::string& message) { return {{"success", success}, {"message", message}}; }

}  // namespace

json LauncherAPI::lanzar_juego(const std::string& nombre) {
    // Only a passed scan opens the gate; nothing else happens without one, not even a request.
    if (!escaneo_exitoso) {
        llamar_funcion_ui("mostrarArchivoBaneado",
                          {"Acceso Denegado", "",
                           "El juego no ha pasado los controles de seguridad y no puede iniciarse."});
        return resultado(false, "Juego no verificado.");
    }

    // From here on a failure that no step handles becomes the failure record; what was done before
    // it (name saved, registry written, music paused) stays done.
    try {
        if (!en_blanco(nombre)) {
            player_name.escribir(recortar(nombre));
            guardar_configuracion();
        }

        const auto [registrado, mensaje] = verificar_jugador_registrado(player_name.leer());
        if (!registrado) {
            llamar_funcion_ui("mostrarArchivoBaneado", {"Acceso Denegado", "", mensaje});
            return resultado(false, mensaje);
        }

        // The client file says how it runs (a Windows program through Wine, where the launcher is
        // not on Windows), and so which registry the name goes to.
        const auto cliente = juego::ruta_cliente(gta_folder_path.leer());
        auto entorno = juego::entorno_cliente(cliente);
        juego::actualizar_nombre_registro(player_name.leer(), entorno);

        std::error_code ec;
        if (!std::filesystem::exists(cliente, ec))
            return resultado(false, "No se encontró samp.exe en " + texto_de_ruta(cliente));

        audio::pausar_musica_por_juego(musica_silenciada_manualmente);

        const std::string direccion = opciones().despliegue.direccion_servidor();
        imprimir("[LAUNCHER] Lanzando juego hacia " + direccion);

        if (auto error = juego::iniciar_cliente(cliente, direccion, entorno)) return resultado(false, *error);

        // The one page call whose failure is printed rather than swallowed.
        if (_window != nullptr) {
            const auto informar = [](const std::string& error) {
                imprimir("[UI ERROR] No se pudo reiniciar la interfaz: " + error);
            };
            try {
                _window->evaluar_script("location.reload()", [informar](std::optional<std::string> error) {
                    if (error) informar(*error);
                });
            } catch (const std::exception& e) {
                informar(e.what());
            }
        }

        monitoreando = true;
        // Counted before the thread exists, as a scan is: whoever waits for the monitors to end
        // (and then destroys this object) must not miss one that has not started yet.
        ++monitores_en_curso_;
        try {
            plataforma::lanzar_hilo_independiente([this] {
                try {
                    _bucle_monitoreo_ya_contado();
                } catch (const std::exception& e) {
                    imprimir(std::string("[ERROR] El monitor de juego se detuvo: ") + e.what());
                } catch (...) {
                    imprimir("[ERROR] El monitor de juego se detuvo.");
                }
                --monitores_en_curso_;  // the thread's last touch of this object
            });
        } catch (...) {
            --monitores_en_curso_;
            throw;
        }

        return resultado(true, "Juego iniciado correctamente");
    } catch (const std::exception& e) {
        return resultado(false, e.what());
    }
}

}  // namespace zenth
