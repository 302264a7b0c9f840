// Runs the real zenth-admin program as a child process and collects what it printed.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/carpeta_temporal.h"
#include "tests/support/proceso_hijo.h"

namespace zenth::pruebas {

struct SalidaAdmin {
    int codigo = -1000;  // exit code; -1000 when it did not end in time
    std::string salida, errores;
};

inline SalidaAdmin ejecutar_admin(const std::vector<std::string>& argumentos) {
    CarpetaTemporal registros;
    std::vector<std::string> linea{ZENTH_ADMIN};
    linea.insert(linea.end(), argumentos.begin(), argumentos.end());
    SalidaAdmin r;
    {
        ProcesoHijo proceso(linea, {}, registros / "salida", registros / "errores");
        const auto codigo = proceso.esperar_fin(std::chrono::seconds(60));
        if (codigo) r.codigo = *codigo;
    }  // still running past the bound: killed by its pid here
    r.salida = leer_archivo(registros / "salida");
    r.errores = leer_archivo(registros / "errores");
    return r;
}

}  // namespace zenth::pruebas
