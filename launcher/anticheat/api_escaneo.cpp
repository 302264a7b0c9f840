/*
 * Both scan methods of LauncherAPI throw NoImplementado with their own name, so a caller gets an
 * exception and no result.
 */
#include "launcher/launcher_api.h"

namespace zenth {

bool LauncherAPI::iniciar_escaneo_gta(const std::string&, const std::string&) {
    throw NoImplementado("iniciar_escaneo_gta");
}
void LauncherAPI::_proceso_escaneo_segundo_plano(const std::string&, const std::string&, std::uint64_t) {
    throw NoImplementado("_proceso_escaneo_segundo_plano");
}

}  // namespace zenth
