// Windows has no user above file permissions the way root is; the body simply runs on a thread of
// its own, as on POSIX.
#include "tests/support/sin_privilegios.h"

#include "tests/support/hilo_propio.h"

namespace zenth::pruebas {

void sin_privilegios_de_archivos(const std::function<void()>& cuerpo) { en_un_hilo_propio(cuerpo); }

}  // namespace zenth::pruebas
