// Trust when the deployment names no CA file: Windows' own certificate store, as the player's
// machine has it. The reference service's CA is made afresh by each test, so the store refuses it
// until the test puts it into the current user's Root store; the host name is checked whatever the
// store trusts. Each request is made by a process started for it: a Windows program reads the
// store as it finds it when it starts (tests/support/almacen_raiz_prueba.h).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "launcher/base/texto.h"
#include "launcher/web/cliente_web.h"
#include "tests/support/almacen_raiz_prueba.h"
#include "tests/support/carpeta_temporal.h"
#include "tests/support/proceso_hijo.h"
#include "tests/support/servicio_prueba.h"

namespace zenth {
namespace {

using namespace std::chrono_literals;
using pruebas::ServicioPrueba;
using referencia::ModoCertificado;
using web::TipoFallo;

// The whitelist request with CA_CERTIFICADOS empty, from a fresh process.
nlohmann::json pedir_desde_un_proceso_nuevo(const std::string& url) {
    pruebas::CarpetaTemporal carpeta;
    const auto salida = carpeta / "salida.json";
    pruebas::ProcesoHijo hijo({ZENTH_AYUDANTE_WINDOWS, "whitelist", url}, carpeta.ruta(), salida);
    EXPECT_EQ(hijo.esperar_fin(60s), 0);
    return nlohmann::json::parse(pruebas::leer_archivo(salida), nullptr, false);
}

TEST(AlmacenDelSistemaWindows, ConfiaEnUnaCaSoloMientrasEstaEnElAlmacenYSiempreCompruebaElNombre) {
    ServicioPrueba s;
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
        const auto r = pedir_desde_un_proceso_nuevo(s->url_base());
        ASSERT_TRUE(r.is_object()) << r.dump();
        EXPECT_EQ(r.value("ok", !aceptado), aceptado) << r.dump();
        if (!aceptado) {
            EXPECT_EQ(r.value("tipo", -1), static_cast<int>(TipoFallo::tls)) << r.dump();
            EXPECT_FALSE(r.value("descripcion", std::string()).empty());
        }
    };

    for (const auto& c : certificados) pedir(c, "sin la CA en el almacén", false);
    const auto motivo = pruebas::con_ca_en_el_almacen(s->ca_pem(), [&] {
        for (const auto& c : certificados) pedir(c, "con la CA en el almacén", c.aceptado_con_la_ca);
    });
    ASSERT_EQ(motivo, "");
    for (const auto& c : certificados) pedir(c, "con la CA retirada", false);
}

// The other way to trust: a PEM bundle named by the deployment, as UTF-8 text like every path the
// launcher keeps. A player's folder is often below a profile named in another alphabet, and a
// bundle opened through the ANSI code page (which has no "Ł" in Western Europe) would not be found.
TEST(AlmacenDelSistemaWindows, ElArchivoDeCaSeEncuentraEnUnaCarpetaConAcentos) {
    ServicioPrueba s;
    pruebas::CarpetaTemporal carpeta;
    const auto ca = carpeta.escribir("José Łukasz/certs/ca.pem", s->ca_pem());
    Despliegue d = s.despliegue();
    d.CA_CERTIFICADOS = texto_de_ruta(ca);
    const auto r = web::pedir_whitelist(d, 10s);
    EXPECT_TRUE(r.ok()) << r.fallo().descripcion;
}

}  // namespace
}  // namespace zenth
