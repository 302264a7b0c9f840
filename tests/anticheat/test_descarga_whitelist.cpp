// The whitelist fetch against the reference community service: what comes back and what is printed.
#include <gtest/gtest.h>

#include "launcher/anticheat/politica.h"
#include "launcher/api/launcher_api.h"
#include "tests/support/consola_capturada.h"
#include "tests/support/servicio_prueba.h"

namespace zenth {
namespace {

// A case's linea built on RECHAZO is compared in full, because the text after the prefix is the
// service's own message. RED used alone ends in ": ", and the test takes that ending as the sign
// to compare a prefix.
const std::string RECHAZO = "[ERROR API] El servidor web rechazó la whitelist: ";
const std::string RED = "[ERROR DE RED] No se pudo conectar con la API de whitelist: ";

// The cases fix how success and message are read: the text "false" counts as true, 0 and null
// count as false, and a message that is no text is printed as JSON, so {1, 2} gives "[1,2]".
TEST(DescargaWhitelist, RespuestasAceptadasYRechazadas) {
    pruebas::ServicioPrueba web;
    // The backslash, the spaces around the digest and the extra key must all come back as they
    // were sent: the fetch hands the rows on without tidying them.
    const json filas = {{{"file_name", "Data\\GTA.dat"}, {"file_hash", " ABC "}, {"otro", 1}}};
    struct Caso {
        const char* nombre;
        std::function<void()> preparar;
        std::optional<json> esperado;
        std::string linea;  // the one console line, or a prefix of it ending in ": "; empty: none
    } casos[] = {
        {"filas tal cual", [&] { web->establecer_respuesta_whitelist({{"success", true}, {"data", filas}}); },
         filas, ""},
        {"sin data", [&] { web->establecer_respuesta_whitelist({{"success", true}}); }, json::array(), ""},
        {"data que no es lista", [&] { web->establecer_respuesta_whitelist({{"success", 1}, {"data", {{"a", 1}}}}); },
         json{{"a", 1}}, ""},
        {"success de texto", [&] { web->establecer_respuesta_whitelist({{"success", "false"}, {"data", filas}}); },
         filas, ""},
        {"rechazada", [&] { web->establecer_respuesta_whitelist({{"success", false}, {"message", "Clave inválida"}}); },
         std::nullopt, RECHAZO + "Clave inválida"},
        {"rechazada sin mensaje", [&] { web->establecer_respuesta_whitelist({{"success", 0}, {"data", filas}}); },
         std::nullopt, RECHAZO + "(sin mensaje)"},
        {"mensaje que no es texto",
         [&] { web->establecer_respuesta_whitelist({{"success", nullptr}, {"message", {1, 2}}}); }, std::nullopt,
         RECHAZO + "[1,2]"},
        {"estado de error", [&] { web->inyectar_falla("/api/whitelist.php", {.estado = 500}); }, std::nullopt, RED},
        {"no es JSON", [&] { web->inyectar_falla("/api/whitelist.php", {.cuerpo = "<html>"}); }, std::nullopt, RED},
        {"lista arriba", [&] { web->inyectar_falla("/api/whitelist.php", {.cuerpo = "[1]"}); }, std::nullopt, RED},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        // Faults outlive the case that injected them, so they go first; otherwise the 500 would
        // still answer for the cases after it.
        web->quitar_fallas();
        c.preparar();
        // A new capture for each case keeps the lines of earlier cases out of the count below.
        pruebas::ConsolaCapturada consola;
        LauncherAPI api(nullptr, web.opciones());
        EXPECT_EQ(api.obtener_hashes_permitidos_db(), c.esperado);
        const auto lineas = consola.lineas();
        if (c.linea.empty()) {
            EXPECT_TRUE(lineas.empty());
        } else if (c.linea.ends_with(": ")) {
            // What follows the prefix depends on the kind of failure, so the test asks just that
            // something follows it.
            ASSERT_EQ(lineas.size(), 1u);
            EXPECT_TRUE(lineas[0].starts_with(c.linea) && lineas[0].size() > c.linea.size()) << lineas[0];
        } else {
            EXPECT_EQ(lineas, std::vector<std::string>{c.linea});
        }
    }
}

TEST(DescargaWhitelist, SinServidor) {
    referencia::PuertoCerrado cerrado;
    pruebas::ServicioPrueba web;
    auto opciones = web.opciones();
    // The test service supplies working options and the base URL alone is changed, so the closed
    // port is what makes the fetch fail.
    opciones.despliegue.WEB_BASE_URL = "https://127.0.0.1:" + std::to_string(cerrado.puerto());
    pruebas::ConsolaCapturada consola;
    LauncherAPI api(nullptr, opciones);
    const auto datos = api.obtener_hashes_permitidos_db();
    EXPECT_EQ(datos, std::nullopt);
    EXPECT_TRUE(anticheat::whitelist_no_obtenida(datos));
    ASSERT_EQ(consola.lineas().size(), 1u);
    EXPECT_TRUE(consola.lineas()[0].starts_with(RED)) << consola.lineas()[0];
}

}  // namespace
}  // namespace zenth
