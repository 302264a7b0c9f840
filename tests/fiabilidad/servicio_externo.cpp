/*
 * Runs the reference service as a child process and exchanges JSON files with it in a temporary
 * folder: the configuration goes in, the state and the request record are polled. Construction
 * ends only once the state has given the URL and CA, so opciones works at once, and also after
 * matar, because it reads stored copies.
 */
#include "tests/fiabilidad/servicio_externo.h"

#include <signal.h>

#include "tests/support/consola_capturada.h"
#include "tests/support/servicio_prueba.h"

namespace zenth::pruebas {

ServicioExterno::ServicioExterno(nlohmann::json config) {
    // Replaces any key the caller set, so that the service and opciones use the same one.
    config["clave_launcher"] = CLAVE_LAUNCHER_PRUEBA;
    carpeta_.escribir("config.json", config.dump());
    proceso_ = std::make_unique<ProcesoHijo>(
        std::vector<std::string>{ZENTH_SERVICIO_REFERENCIA, "--config", (carpeta_ / "config.json").string(), "--ca",
                                 (carpeta_ / "ca.pem").string(), "--estado", (carpeta_ / "estado.json").string(),
                                 "--registro", (carpeta_ / "registro.json").string()},
        carpeta_.ruta(), carpeta_ / "salida.txt", carpeta_ / "errores.txt");
    nlohmann::json estado;
    const bool listo = esperar_hasta(
        [&] {
            // Parsing without exceptions turns a half-written file into a non-object, so the next
            // poll tries again.
            estado = nlohmann::json::parse(leer_archivo(carpeta_ / "estado.json"), nullptr, false);
            return estado.is_object() || proceso_->esperar_fin(std::chrono::milliseconds(0)).has_value();
        },
        60000);
    // listo is also true when the child has exited early, so only an object in estado proves the
    // start.
    if (!listo || !estado.is_object())
        throw std::runtime_error("servicio-referencia did not start: " + leer_archivo(carpeta_ / "errores.txt"));
    url_ = estado.at("url").get<std::string>();
    ca_ = estado.at("ca").get<std::string>();
}

OpcionesLauncher ServicioExterno::opciones() const {
    OpcionesLauncher o;
    o.despliegue.WEB_BASE_URL = url_;
    o.despliegue.CA_CERTIFICADOS = ca_;
    o.despliegue.LAUNCHER_KEY = CLAVE_LAUNCHER_PRUEBA;
    o.despliegue.SERVER_IP = "127.0.0.1";
    // A command that prints a header and a UUID at once: the identifier is not under test here.
    o.comando_hwid = {"/bin/echo", "-e", "UUID\\n00000000-0000-0000-0000-000000000000"};
    return o;
}

bool ServicioExterno::esperar_peticion(const std::string& ruta, std::chrono::milliseconds limite) {
    return esperar_hasta(
        [&] {
            // Reread whole at each poll; text cut mid-write is not an array and counts as not yet
            // arrived.
            const auto registro = nlohmann::json::parse(leer_archivo(carpeta_ / "registro.json"), nullptr, false);
            if (!registro.is_array()) return false;
            for (const auto& p : registro)
                if (p.value("ruta", "") == ruta) return true;
            return false;
        },
        static_cast<int>(limite.count()));
}

void ServicioExterno::matar() { proceso_->senal(SIGKILL); }

}  // namespace zenth::pruebas
