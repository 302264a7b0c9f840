/*
 * Checks how cargar_despliegue merges a folder's despliegue.json over the compiled-in values. The
 * tests write a file into a fresh temporary folder, load it, and compare the result with literals
 * or with despliegue_por_defecto(). A refused file must leave all the compared fields at their
 * defaults and print one error line. Where console output matters, the capture starts before the
 * load.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "launcher/despliegue.h"
#include "launcher/base/texto.h"
#include "tests/support/carpeta_temporal.h"
#include "tests/support/consola_capturada.h"

namespace zenth {
namespace {

namespace fs = std::filesystem;
using pruebas::CarpetaTemporal;
using pruebas::ConsolaCapturada;

constexpr const char* CLAVE = "CLAVE-SECRETA-0123456789abcdefXYZ";

// Compares field by field so that a failure names the one that differs. A field added to
// Despliegue needs a line here, or a difference in it goes unnoticed.
void esperar_igual(const Despliegue& a, const Despliegue& b) {
    EXPECT_EQ(a.WEB_BASE_URL, b.WEB_BASE_URL);
    EXPECT_EQ(a.LAUNCHER_KEY, b.LAUNCHER_KEY);
    EXPECT_EQ(a.SERVER_IP, b.SERVER_IP);
    EXPECT_EQ(a.SERVER_PORT, b.SERVER_PORT);
    EXPECT_EQ(a.CA_CERTIFICADOS, b.CA_CERTIFICADOS);
    EXPECT_EQ(a.CLAVE_PUBLICA_ACTUALIZACION, b.CLAVE_PUBLICA_ACTUALIZACION);
}

TEST(Despliegue, ElArchivoSustituyeLosValoresDeCompilacion) {
    CarpetaTemporal base;
    base.escribir("despliegue.json", std::string(R"({
        "WEB_BASE_URL": "https://zenth.example.org/",
        "LAUNCHER_KEY": ")") + CLAVE + R"(",
        "SERVER_IP": "203.0.113.7",
        "CA_CERTIFICADOS": "certs/../certs/ca.pem",
        "CLAVE_PUBLICA_ACTUALIZACION": "AAAA"
    })");
    ConsolaCapturada consola;
    const Despliegue d = cargar_despliegue(base.ruta());

    // The trailing slash of the address is dropped.
    EXPECT_EQ(d.WEB_BASE_URL, "https://zenth.example.org");
    EXPECT_EQ(d.LAUNCHER_KEY, CLAVE);
    EXPECT_EQ(d.SERVER_IP, "203.0.113.7");
    // The file names no port, so this is the compiled-in one.
    EXPECT_EQ(d.SERVER_PORT, "7777");
    // A relative path is resolved against the folder of the file and normalised:
    // certs/../certs/ca.pem becomes certs/ca.pem under the base folder.
    EXPECT_EQ(fs::path(d.CA_CERTIFICADOS), base / "certs" / "ca.pem");
    EXPECT_EQ(d.CLAVE_PUBLICA_ACTUALIZACION, "AAAA");
    EXPECT_EQ(d.direccion_servidor(), "203.0.113.7:7777");
    EXPECT_TRUE(consola.lineas().empty());
}

TEST(Despliegue, SoloCambiaLoQueElArchivoNombra) {
    CarpetaTemporal base;
    // An absolute path (with its drive on Windows) is kept as written.
    const std::string ca = texto_de_ruta(fs::temp_directory_path() / "zenth" / "ca.pem");
    base.escribir("despliegue.json", nlohmann::json{{"SERVER_IP", "198.51.100.1"}, {"CA_CERTIFICADOS", ca}}.dump());
    // Starting from the defaults and changing two fields proves that the other four stay
    // untouched.
    Despliegue esperado = despliegue_por_defecto();
    esperado.SERVER_IP = "198.51.100.1";
    esperado.CA_CERTIFICADOS = ca;
    esperar_igual(cargar_despliegue(base.ruta()), esperado);
}

TEST(Despliegue, ElPuertoDelServidorDeJuegoTambienSeCambia) {
    CarpetaTemporal base;
    base.escribir("despliegue.json", R"({"SERVER_IP": "127.0.0.1", "SERVER_PORT": "7778"})");
    ConsolaCapturada consola;
    Despliegue esperado = despliegue_por_defecto();
    esperado.SERVER_IP = "127.0.0.1";
    esperado.SERVER_PORT = "7778";
    const Despliegue d = cargar_despliegue(base.ruta());
    esperar_igual(d, esperado);
    EXPECT_EQ(d.direccion_servidor(), "127.0.0.1:7778");
    EXPECT_TRUE(consola.lineas().empty());
}

TEST(Despliegue, UnPuertoQueNoEsUnNumeroDePuertoDejaTodoComoEstaba) {
    // The port ends up in the client's command line: anything but a plain number is refused whole.
    const char* puertos[] = {R"("")", R"("0")", R"("65536")", R"("07777")", R"("+7777")", R"("7777 ")",
                             R"("7777 -x")", R"("123456")", "7777"};
    // The quotes inside the raw strings are part of the JSON, so the last case, 7777 without them,
    // is refused for being a number and not a string.
    for (const char* puerto : puertos) {
        SCOPED_TRACE(puerto);
        CarpetaTemporal base;
        // The valid SERVER_IP beside the bad port must be dropped too, which shows that the file
        // is refused as a whole and not field by field.
        base.escribir("despliegue.json", std::string(R"({"SERVER_IP": "127.0.0.1", "SERVER_PORT": )") + puerto + "}");
        ConsolaCapturada consola;
        esperar_igual(cargar_despliegue(base.ruta()), despliegue_por_defecto());
        const auto lineas = consola.lineas();
        // Stops the test here on a mismatch, because lineas[0] is read next.
        ASSERT_EQ(lineas.size(), 1u);
        EXPECT_EQ(lineas[0].rfind("[ERROR] despliegue.json ignorado (", 0), 0u) << lineas[0];
    }
    // The highest port is accepted, just below the 65536 refused above.
    CarpetaTemporal base;
    base.escribir("despliegue.json", R"({"SERVER_PORT": "65535"})");
    EXPECT_EQ(cargar_despliegue(base.ruta()).SERVER_PORT, "65535");
}

TEST(Despliegue, SinArchivoSeUsanLosValoresDeCompilacionEnSilencio) {
    CarpetaTemporal base;
    ConsolaCapturada consola;
    // A missing file is a normal case, unlike a malformed one: defaults and no console line.
    esperar_igual(cargar_despliegue(base.ruta()), despliegue_por_defecto());
    EXPECT_TRUE(consola.lineas().empty());
}

TEST(Despliegue, UnArchivoMalFormadoSeAvisaSinMostrarLaClave) {
    const std::string clave = CLAVE;
    const std::string casos[] = {
        "{",
        "[1, 2, 3]",
        "\"solo un texto\"",
        R"({"LAUNCHER_KEY": ")" + clave + R"(", )",                                   // cut short
        R"({"LAUNCHER_KEY": ")" + clave + R"(" "SERVER_IP": "1.2.3.4"})",             // missing comma
        R"({"LAUNCHER_KEY": ")" + clave + R"(", "SERVER_IP": 7})",                    // half right
        R"({"LAUNCHER_KEY": 12345})",
        "{\"LAUNCHER_KEY\": \"" + clave + "\xff\"}",                                   // not UTF-8
    };
    // The cases fail at different stages: broken syntax, a root that is not an object, a value of
    // the wrong type, invalid UTF-8. In the one with SERVER_IP 7 the key itself is well formed,
    // yet it must not be kept.
    for (const auto& contenido : casos) {
        SCOPED_TRACE(contenido);
        CarpetaTemporal base;
        base.escribir("despliegue.json", contenido);
        ConsolaCapturada consola;
        esperar_igual(cargar_despliegue(base.ruta()), despliegue_por_defecto());
        const auto lineas = consola.lineas();
        ASSERT_EQ(lineas.size(), 1u);
        EXPECT_EQ(lineas[0].rfind("[ERROR] ", 0), 0u) << lineas[0];
        // A parser's error text can quote the input near the failure, so the message is searched
        // for the key, and below for the numeric one.
        EXPECT_EQ(lineas[0].find(clave), std::string::npos) << lineas[0];
        EXPECT_EQ(lineas[0].find("12345"), std::string::npos) << lineas[0];
    }
}

}  // namespace
}  // namespace zenth
