#include "launcher/api/launcher_api.h"
#include "launcher/platform/terminar.h"
#include "launcher/update/actualizacion.h"

namespace zenth {

json LauncherAPI::verificar_actualizacion_launcher() {
    return actualizacion::verificar_version(opciones().despliegue, opciones().timeout_version);
}

json LauncherAPI::actualizar_launcher_exe(const std::optional<std::string>& url_descarga) {
    if (auto fallo = actualizacion::preparar_actualizacion(opciones().despliegue,
                                                           opciones().limite_estancamiento_descarga,
                                                           opciones().ejecutable, url_descarga,
                                                           opciones().al_ceder_instancia))
        return *fallo;
    // The script waits for this process to let go of its executable: end now, without clean-up.
    if (!opciones().al_terminar_actualizacion) plataforma::terminar_proceso_ya(0);
    opciones().al_terminar_actualizacion();
    // Only a test's hook comes back here; the page never receives a result in production.
    return {{"success", true}};
}

}  // namespace zenth
