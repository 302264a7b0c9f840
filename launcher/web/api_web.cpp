/*
 * Both player-verification entry points of LauncherAPI throw NoImplementado with their own name,
 * and neither reads its argument.
 */
#include "launcher/launcher_api.h"

namespace zenth {

std::pair<bool, std::string> LauncherAPI::verificar_jugador_registrado(const std::string&) {
    throw NoImplementado("verificar_jugador_registrado");
}
json LauncherAPI::verificar_y_jugar(const std::string&) { throw NoImplementado("verificar_y_jugar"); }

}  // namespace zenth
