// The standalone reference service (servicio-referencia) as a child process of the test, so that a
// test can kill it by its pid in the middle of an answer, as a crashed or unplugged web server
// would leave the launcher.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "launcher/api/launcher_api.h"
#include "tests/support/carpeta_temporal.h"
#include "tests/support/proceso_hijo.h"

namespace zenth::pruebas {

class ServicioExterno {
public:
    // config: the program's --config object ("registrados", "whitelist", "fallas", ...); the
    // launcher key of the test service is added. Throws when the program does not come up within
    // a bounded wait.
    explicit ServicioExterno(nlohmann::json config);

    // WEB_BASE_URL, CA_CERTIFICADOS and LAUNCHER_KEY for this service.
    OpcionesLauncher opciones() const;
    // Bounded wait until a request for the decoded path has arrived.
    bool esperar_peticion(const std::string& ruta, std::chrono::milliseconds limite = std::chrono::seconds(30));
    // SIGKILL by pid, then reaped. Every connection it held is cut.
    void matar();

private:
    CarpetaTemporal carpeta_;
    std::unique_ptr<ProcesoHijo> proceso_;
    std::string url_;
    std::string ca_;
};

}  // namespace zenth::pruebas
