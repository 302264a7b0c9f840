#include "launcher/launcher_api.h"

namespace zenth {

json LauncherAPI::reparar_carpeta_gta(const std::string&) { throw NoImplementado("reparar_carpeta_gta"); }

}  // namespace zenth
