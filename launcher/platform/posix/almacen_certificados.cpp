#include "launcher/platform/almacen_certificados.h"

namespace zenth::plataforma {

// libcurl's default bundle and folder are the distribution's trust store already; anything set
// here would only narrow it.
void confiar_en_almacen_del_sistema(CURL*) {}

}  // namespace zenth::plataforma
