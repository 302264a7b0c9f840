/*
 * Both monitor methods throw NoImplementado carrying their own name, whatever the arguments.
 */
#include "launcher/launcher_api.h"

namespace zenth {

void LauncherAPI::bucle_monitoreo_activo() { throw NoImplementado("bucle_monitoreo_activo"); }
void LauncherAPI::forzar_cierre_por_trampa(const std::string&) {
    throw NoImplementado("forzar_cierre_por_trampa");
}

}  // namespace zenth
