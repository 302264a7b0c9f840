/*
 * Answers every launch request by throwing NoImplementado, whatever the argument.
 */
#include "launcher/launcher_api.h"

namespace zenth {

json LauncherAPI::lanzar_juego(const std::string&) { throw NoImplementado("lanzar_juego"); }

}  // namespace zenth
