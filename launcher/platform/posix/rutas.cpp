/*
 * Reports the POSIX path style as the native one.
 */
#include "launcher/platform/rutas.h"

namespace zenth::plataforma {

EstiloRuta estilo_ruta_nativo() { return EstiloRuta::posix; }

}  // namespace zenth::plataforma
