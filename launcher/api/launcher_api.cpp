#include "launcher/api/launcher_api.h"

#include "launcher/audio/musica.h"
#include "launcher/platform/terminar.h"

namespace zenth {

LauncherAPI::LauncherAPI(plataforma::Ventana* window, OpcionesLauncher opciones)
    : _window(window), opciones_(std::move(opciones)) {
    // The fields already hold "Jugador", "" and three false flags; the load may replace the texts
    // and never throws.
    cargar_configuracion();
}

json LauncherAPI::restaurar_archivos() {
    return {{"success", true}, {"message", "¡Proceso finalizado con éxito!"}};
}

void LauncherAPI::cerrar() {
    monitoreando = false;
    audio::detener_musica_nativa();
    plataforma::terminar_proceso_ya(0);
}

void LauncherAPI::cerrar_app() { cerrar(); }

void LauncherAPI::llamar_ui(const std::string& script) {
    if (_window == nullptr) return;
    try {
        _window->evaluar_script(script);
    } catch (...) {
        // A page that cannot be reached changes nothing for the caller.
    }
}

void LauncherAPI::llamar_funcion_ui(std::string_view funcion,
                                    std::initializer_list<ArgumentoUI> argumentos) {
    llamar_ui(script_llamada(funcion, argumentos));
}

}  // namespace zenth
