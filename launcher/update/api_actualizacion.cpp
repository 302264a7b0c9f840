/*
 * Both update entry points of LauncherAPI only throw NoImplementado, each passing its own name.
 */
#include "launcher/launcher_api.h"

namespace zenth {

json LauncherAPI::verificar_actualizacion_launcher() {
    throw NoImplementado("verificar_actualizacion_launcher");
}
json LauncherAPI::actualizar_launcher_exe(const std::optional<std::string>&) {
    throw NoImplementado("actualizar_launcher_exe");
}

}  // namespace zenth
