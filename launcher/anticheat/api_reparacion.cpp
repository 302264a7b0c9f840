/*
 * Forwards a folder repair to reparacion::reparar_carpeta, handing it this object as well.
 */
#include "launcher/anticheat/reparacion.h"
#include "launcher/launcher_api.h"

namespace zenth {

json LauncherAPI::reparar_carpeta_gta(const std::string& gta_path) {
    return reparacion::reparar_carpeta(*this, gta_path);
}

}  // namespace zenth
