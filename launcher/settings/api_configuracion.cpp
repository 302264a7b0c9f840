#include "launcher/launcher_api.h"

namespace zenth {

std::string LauncherAPI::obtener_ruta_gta() { throw NoImplementado("obtener_ruta_gta"); }
// The constructor calls this: it must never throw, so until settings exist it loads nothing.
void LauncherAPI::cargar_configuracion() {}
void LauncherAPI::guardar_configuracion() { throw NoImplementado("guardar_configuracion"); }
json LauncherAPI::obtener_config_inicial() { throw NoImplementado("obtener_config_inicial"); }
json LauncherAPI::seleccionar_carpeta_gta() { throw NoImplementado("seleccionar_carpeta_gta"); }

}  // namespace zenth
