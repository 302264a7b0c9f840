// The nginx fixture serves what a community's host serves, as nginx does by default: byte-exact
// files over HTTP/2 and over HTTP/1.1, ranges, strong ETags, kept-alive connections, no compression,
// and a log that tells connections apart.
#include <gtest/gtest.h>

#include "launcher/api/launcher_api.h"
#include "launcher/base/texto.h"
#include "tests/support/carpeta_temporal.h"
#include "tests/support/conexion_tcp.h"
#include "tests/support/curl_prueba.h"
#include "tests/support/nginx_prueba.h"
#include "tests/support/ventana_grabadora.h"

namespace zenth {
namespace {

using pruebas::NginxPrueba;
using pruebas::pedir_con_curl;

// Bytes that compress well, so that a compressed answer could not pass for the file.
std::string archivo(size_t n) {
    std::string s;
    // Each letter runs for seven bytes, so n = 15 gives seven a's, seven b's and one c. The bytes
    // depend on n alone, so a later call with the same size rebuilds the expected content.
    for (size_t i = 0; i < n; ++i) s += static_cast<char>('a' + (i / 7) % 26);
    return s;
}

// Each test builds its own server in its body, so the request log it counts lines in starts empty.
class Nginx : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp and gtest then leaves out the test body, so the bodies may
        // start nginx and run curl without checking for them again.
        if (!NginxPrueba::disponible()) GTEST_SKIP() << NginxPrueba::por_que_no();
        if (!pruebas::hay_curl()) GTEST_SKIP() << "needs the curl tool (Debian package curl)";
    }
};

TEST_F(Nginx, SirveArchivosExactosPorHttp2YPorHttp11EnConexionesMantenidas) {
    for (const bool http2 : {true, false}) {
        SCOPED_TRACE(http2 ? "HTTP/2" : "HTTP/1.1 only");
        // A new server for each protocol keeps the line and connection counts below from adding up
        // across the two turns.
        NginxPrueba nginx({.http2 = http2});
        // 3 MiB plus 17 bytes is 3145745, so the file does not end on a round block size. The
        // second name has a space and letters outside ASCII, which the request below must send
        // percent-encoded as UTF-8.
        const std::string grande = archivo(3 * 1024 * 1024 + 17), ruta_rara = "Pistas/canción ñ.txt";
        nginx.poner_archivo_actualizacion("models/gta3.img", grande);
        nginx.poner_archivo_actualizacion(ruta_rara, "pista");
        const std::string base = nginx.url_base() + "/updates/";
        // Both addresses go to a single curl run, which is what lets the second request reuse the
        // connection. The header offers gzip and br, so a missing Content-Encoding shows that the
        // server chose not to compress.
        const auto r = pedir_con_curl(nginx.archivo_ca(),
                                      {base + "models/gta3.img", base + "Pistas/canci%C3%B3n%20%C3%B1.txt"},
                                      {"Accept-Encoding: gzip, br"});
        ASSERT_EQ(r.codigo, 0) << r.errores << nginx.registro_errores();
        EXPECT_EQ(r.version, http2 ? "2" : "1.1");
        EXPECT_EQ(r.cuerpos[0], grande);
        EXPECT_EQ(r.cuerpos[1], "pista");
        EXPECT_EQ(r.conexiones, 1);
        EXPECT_FALSE(r.cabecera("Content-Encoding").has_value());

        // nginx logs a request when it finishes it, which may be after curl has its answer, so the
        // lines are waited for before they are read.
        ASSERT_TRUE(nginx.esperar_lineas(2));
        const auto lineas = nginx.lineas_registro();
        ASSERT_EQ(lineas.size(), 2u);
        EXPECT_EQ(nginx.conexiones(), 1u);
        EXPECT_EQ(lineas[0].estado, 200);
        EXPECT_EQ(lineas[0].bytes_cuerpo, grande.size());
        EXPECT_EQ(lineas[0].ruta(), "/updates/models/gta3.img");
        EXPECT_EQ(lineas[0].protocolo(), http2 ? "HTTP/2.0" : "HTTP/1.1");
        EXPECT_EQ(lineas[1].numero, 2u) << "the second request rode the first one's connection";
    }
}

TEST_F(Nginx, RangosIfRangeYEtagFuerte) {
    NginxPrueba nginx;
    const std::string a = archivo(1000);
    nginx.poner_archivo_actualizacion("a.bin", a);
    const std::string url = nginx.url_base() + "/updates/a.bin";
    const auto entero = pedir_con_curl(nginx.archivo_ca(), {url});
    ASSERT_EQ(entero.codigo, 0) << entero.errores;
    // A missing header becomes an empty string and stops at the assertion below, before it could
    // be used in the If-Range cases.
    const std::string etag = entero.cabecera("ETag").value_or("");
    ASSERT_FALSE(etag.empty());
    // rfind with position 0 can match at the very start alone: it gives 0 for a weak tag and npos
    // for the rest.
    EXPECT_NE(etag.rfind("W/", 0), 0u) << "a strong tag";
    EXPECT_EQ(entero.cabecera("Accept-Ranges"), "bytes");

    struct Caso {
        std::vector<std::string> cabeceras;
        int estado;
        std::string cuerpo;
    };
    // With 1000 bytes the last offset is 999. A matching tag gets the 400 bytes from 600 on,
    // another tag cancels the range and gets the whole file, and a start at 1000 is past the end.
    const Caso casos[] = {
        {{"Range: bytes=600-", "If-Range: " + etag}, 206, a.substr(600)},
        {{"Range: bytes=600-", "If-Range: \"otra-version\""}, 200, a},
        {{"Range: bytes=1000-"}, 416, ""},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.cabeceras.back());
        const auto r = pedir_con_curl(nginx.archivo_ca(), {url}, c.cabeceras);
        ASSERT_EQ(r.codigo, 0) << r.errores;
        EXPECT_EQ(r.estado, c.estado);
        // A 416 carries the server's error page, not bytes of the file, so its body is not
        // compared.
        if (c.estado != 416) {
            EXPECT_EQ(r.cuerpo(), c.cuerpo);
        }
    }
    ASSERT_TRUE(nginx.esperar_lineas(4));
    EXPECT_EQ(nginx.lineas_registro()[1].rango, "bytes=600-");
    EXPECT_EQ(nginx.lineas_registro()[0].rango, "");
}

TEST_F(Nginx, LaWhitelistEsJsonYLoDemasNoExiste) {
    NginxPrueba nginx;
    nginx.establecer_whitelist({{{"file_name", "gta_sa.exe"}, {"file_hash", "00"}}});
    const auto r = pedir_con_curl(nginx.archivo_ca(), {nginx.url_base() + "/api/whitelist.php"});
    ASSERT_EQ(r.codigo, 0) << r.errores;
    EXPECT_EQ(r.cabecera("Content-Type"), "application/json");
    EXPECT_EQ(nlohmann::json::parse(r.cuerpo())["data"][0]["file_name"], "gta_sa.exe");
    EXPECT_EQ(pedir_con_curl(nginx.archivo_ca(), {nginx.url_base() + "/updates/falta.bin"}).estado, 404);
    EXPECT_TRUE(nginx.despliegue().WEB_BASE_URL.rfind("https://", 0) == 0);
    // The guard ends the server: its port takes no more connections.
    nginx.detener();
    EXPECT_THROW(pruebas::ConexionTcp{nginx.puerto()}, std::runtime_error);
}

TEST_F(Nginx, LaReparacionDelLauncherRestauraDesdeNginx) {
    NginxPrueba nginx;
    // limpia is the good copy that nginx serves; tmp holds the player's folder to be repaired.
    pruebas::CarpetaTemporal limpia, tmp;
    limpia.escribir("gta_sa.exe", "exe del juego");
    limpia.escribir("models/gta3.img", archivo(200000));
    limpia.escribir("Pistas/canción ñ.txt", "pista");
    nginx.usar_carpeta_juego(limpia.ruta());
    const auto juego = tmp / "GTA San Andreas";
    // The player's folder starts with one file intact, one changed and one missing, so a right
    // repair fetches two of the three.
    tmp.escribir("GTA San Andreas/gta_sa.exe", "exe del juego");
    tmp.escribir("GTA San Andreas/models/gta3.img", "cambiado");

    const auto anterior = std::filesystem::current_path();
    std::filesystem::current_path(tmp.ruta());  // the repair saves the settings file here
    pruebas::VentanaGrabadora ventana;
    const json r = LauncherAPI(&ventana, nginx.opciones()).reparar_carpeta_gta(texto_de_ruta(juego));
    // The working directory belongs to the whole process, so it is put back before the checks,
    // where a failed ASSERT would leave the test.
    std::filesystem::current_path(anterior);

    EXPECT_EQ(r["success"], true) << r.dump() << nginx.registro_errores();
    EXPECT_EQ(pruebas::leer_archivo(juego / "models/gta3.img"), archivo(200000));
    EXPECT_EQ(pruebas::leer_archivo(juego / ruta_utf8("Pistas/canción ñ.txt")), "pista");
    ASSERT_TRUE(nginx.esperar_lineas(3));
    std::vector<std::string> pedidas;
    for (const auto& l : nginx.lineas_registro()) {
        EXPECT_EQ(l.estado, 200) << l.peticion;
        pedidas.push_back(l.ruta());
    }
    // The order of the downloads is not part of what is checked, so the paths are sorted first.
    // Uppercase sorts before lowercase, which puts Pistas ahead of models. The intact gta_sa.exe
    // must not appear at all.
    std::sort(pedidas.begin(), pedidas.end());
    EXPECT_EQ(pedidas, (std::vector<std::string>{"/api/whitelist.php", "/updates/Pistas/canci%C3%B3n%20%C3%B1.txt",
                                                 "/updates/models/gta3.img"}));
}

}  // namespace
}  // namespace zenth
