/*
 * Each music method here throws NoImplementado carrying its own name, without touching the mixer
 * or flags.
 */
#include "launcher/launcher_api.h"

namespace zenth {

json LauncherAPI::toggle_musica() { throw NoImplementado("toggle_musica"); }
void LauncherAPI::pausar_musica_fondo() { throw NoImplementado("pausar_musica_fondo"); }
void LauncherAPI::reanudar_musica_fondo() { throw NoImplementado("reanudar_musica_fondo"); }

}  // namespace zenth
