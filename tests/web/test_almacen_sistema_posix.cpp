// Trust when the deployment names no CA file: the system's certificate store (Debian's bundle), as
// the player's machine has it. The requests run in the test's own process: libcurl reads the
// bundle again for every new handle. (Windows' twin: tests/windows/test_almacen_sistema_windows.cpp.)
#include <gtest/gtest.h>

#include "launcher/web/cliente_web.h"
#include "tests/support/confianza_almacen.h"

namespace zenth {
namespace {

using namespace std::chrono_literals;

TEST(AlmacenDelSistema, ConfiaEnUnaCaSoloMientrasEstaEnElAlmacenYSiempreCompruebaElNombre) {
    pruebas::ServicioPrueba s;
    const auto motivo = pruebas::comprobar_confianza_del_almacen(s, [](const Despliegue& d) {
        const auto r = web::pedir_whitelist(d, 10s);
        pruebas::RespuestaAlmacen respuesta;
        respuesta.ok = r.ok();
        if (!r.ok()) {
            respuesta.tipo = r.fallo().tipo;
            respuesta.descripcion = r.fallo().descripcion;
        }
        return respuesta;
    });
    if (!motivo.empty()) GTEST_SKIP() << "the system store cannot be given the CA here: " << motivo;
}

}  // namespace
}  // namespace zenth
