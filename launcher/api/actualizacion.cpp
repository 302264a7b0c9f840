#include <chrono>

#include "launcher/api/launcher_api.h"
#include "launcher/platform/ruta_ejecutable.h"
#include "launcher/registro_soporte.h"
#include "launcher/platform/terminar.h"
#include "launcher/update/actualizacion.h"

namespace zenth {
namespace fs = std::filesystem;

json LauncherAPI::verificar_actualizacion_launcher() {
    return actualizacion::verificar_version(opciones().despliegue, opciones().timeout_version);
}

json LauncherAPI::actualizar_launcher_exe(const std::optional<std::string>& url_descarga) {
    actualizacion::DescargaActualizacion descarga;
    descarga.limite_estancamiento = opciones().limite_estancamiento_descarga;
    descarga.escala_esperas = opciones().escala_esperas_descarga;
    descarga.cancelar = &cerrando;
    descarga.al_progreso = [this](const web::ProgresoDescargas& p) { llamar_ui(web::script_progreso_descarga(p)); };
    descarga.anotar = [](const std::string& linea) { anotar_en_registro_soporte(linea); };
    if (auto fallo = actualizacion::preparar_actualizacion(opciones().despliegue, descarga, opciones().ejecutable,
                                                           url_descarga, opciones().al_ceder_instancia))
        return *fallo;
    // The script waits for this process to let go of its executable: end now, without clean-up,
    // once the window's engine has let go of what the new launcher's will need.
    if (!opciones().al_terminar_actualizacion) {
        // The new launcher is told that it follows this one, whose engine may outlast the wait.
        const fs::path ejecutable = opciones().ejecutable.empty() ? plataforma::ruta_ejecutable() : opciones().ejecutable;
        if (!ejecutable.empty()) actualizacion::marcar_relevo(ejecutable.parent_path());
        if (_window != nullptr) _window->soltar_motor(plataforma::LIMITE_SOLTAR_MOTOR);
        plataforma::terminar_proceso_ya(0);
    }
    opciones().al_terminar_actualizacion();
    // Only a test's hook comes back here; the page never receives a result in production.
    return {{"success", true}};
}

}  // namespace zenth
