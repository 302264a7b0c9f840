// Trust when the deployment names no CA file: Windows' own certificate store, as the player's
// machine has it (tests/support/confianza_almacen.h). Each request is made by a process started
// for it: under Wine a program reads the store as it finds it when it first opens it
// (tests/support/almacen_raiz_prueba.h).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "launcher/base/texto.h"
#include "launcher/web/cliente_web.h"
#include "tests/support/carpeta_temporal.h"
#include "tests/support/confianza_almacen.h"
#include "tests/support/proceso_hijo.h"
#include "tests/support/servicio_prueba.h"

namespace zenth {
namespace {

using namespace std::chrono_literals;
using pruebas::ServicioPrueba;
using web::TipoFallo;

// The whitelist request of the deployment (its CA_CERTIFICADOS empty), from a fresh process.
pruebas::RespuestaAlmacen pedir_desde_un_proceso_nuevo(const Despliegue& d) {
    pruebas::CarpetaTemporal carpeta;
    const auto salida = carpeta / "salida.json";
    pruebas::ProcesoHijo hijo({ZENTH_AYUDANTE_WINDOWS, "whitelist", d.WEB_BASE_URL}, carpeta.ruta(), salida);
    EXPECT_EQ(hijo.esperar_fin(60s), 0);
    const auto r = nlohmann::json::parse(pruebas::leer_archivo(salida), nullptr, false);
    pruebas::RespuestaAlmacen respuesta;
    if (!r.is_object()) {
        respuesta.descripcion = "the helper printed no JSON object: " + r.dump();
        return respuesta;
    }
    respuesta.ok = r.value("ok", false);
    respuesta.tipo = static_cast<TipoFallo>(r.value("tipo", static_cast<int>(TipoFallo::conexion)));
    respuesta.descripcion = r.value("descripcion", std::string());
    return respuesta;
}

TEST(AlmacenDelSistemaWindows, ConfiaEnUnaCaSoloMientrasEstaEnElAlmacenYSiempreCompruebaElNombre) {
    ServicioPrueba s;
    EXPECT_EQ(pruebas::comprobar_confianza_del_almacen(s, pedir_desde_un_proceso_nuevo), "");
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
