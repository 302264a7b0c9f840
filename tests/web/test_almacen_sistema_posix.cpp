// Trust when the deployment names no CA file: the system's certificate store (Debian's bundle), as
// the player's machine has it. The reference service's CA is made afresh by each test, so the store
// refuses it until the test puts it there; the host name is checked whatever the store trusts.
// (Windows' twin: tests/windows/test_almacen_sistema_windows.cpp.)
#include <gtest/gtest.h>

#include "launcher/web/cliente_web.h"
#include "tests/support/almacen_raiz_prueba.h"
#include "tests/support/servicio_prueba.h"

namespace zenth {
namespace {

using namespace std::chrono_literals;
using pruebas::ServicioPrueba;
using referencia::ModoCertificado;
using web::TipoFallo;

TEST(AlmacenDelSistema, ConfiaEnUnaCaSoloMientrasEstaEnElAlmacenYSiempreCompruebaElNombre) {
    ServicioPrueba s;
    Despliegue d = s.despliegue();
    d.CA_CERTIFICADOS.clear();
    struct Certificado {
        const char* nombre;
        ModoCertificado modo;
        bool aceptado_con_la_ca;
    };
    const Certificado certificados[] = {
        {"certificado válido", ModoCertificado::valido, true},
        {"certificado de otro host", ModoCertificado::host_equivocado, false},
    };
    const auto pedir = [&](const Certificado& c, const char* momento, bool aceptado) {
        SCOPED_TRACE(std::string(c.nombre) + ", " + momento);
        s->usar_certificado(c.modo);
        const auto r = web::pedir_whitelist(d, 10s);
        if (aceptado) {
            EXPECT_TRUE(r.ok()) << r.fallo().descripcion;
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.fallo().tipo, TipoFallo::tls) << r.fallo().descripcion;
            EXPECT_FALSE(r.fallo().descripcion.empty());
        }
    };

    for (const auto& c : certificados) pedir(c, "sin la CA en el almacén", false);
    const auto motivo = pruebas::con_ca_en_el_almacen(s->ca_pem(), [&] {
        for (const auto& c : certificados) pedir(c, "con la CA en el almacén", c.aceptado_con_la_ca);
    });
    if (!motivo.empty()) GTEST_SKIP() << "the system store cannot be given the CA here: " << motivo;
    // The bundle is read again for every request: nothing trusts the CA from a copy once it is out.
    for (const auto& c : certificados) pedir(c, "con la CA retirada", false);
}

}  // namespace
}  // namespace zenth
