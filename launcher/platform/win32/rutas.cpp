/*
 * Fixes the native path style as Windows for this platform.
 */
#include "launcher/platform/rutas.h"

namespace zenth::plataforma {

EstiloRuta estilo_ruta_nativo() { return EstiloRuta::windows; }

}  // namespace zenth::plataforma
