// The repair against nginx as a community hosts its files: many downloads at once share one
// HTTP/2 connection, or at most six kept-alive HTTP/1.1 connections.
#include <gtest/gtest.h>

#include <cstdio>

#include "launcher/anticheat/reparacion.h"
#include "launcher/api/launcher_api.h"
#include "launcher/base/texto.h"
#include "tests/support/carpeta_temporal.h"
#include "tests/support/nginx_prueba.h"
#include "tests/support/ventana_grabadora.h"
#include "tools/servicio_referencia/cripto.h"

namespace zenth {
namespace {

namespace fs = std::filesystem;
using pruebas::leer_archivo;
using pruebas::NginxPrueba;

// One pass per protocol, each with its own nginx and temporary folder: publish the files, repair
// once, then check the answer, the bytes on disk and the server's access log.
TEST(ReparacionNginx, MuchasDescargasUsanUnaConexionHttp2OComoMuchoSeisHttp11) {
    if (!NginxPrueba::disponible()) GTEST_SKIP() << NginxPrueba::por_que_no();
    for (const bool http2 : {true, false}) {
        SCOPED_TRACE(http2 ? "HTTP/2" : "HTTP/1.1 only");
        NginxPrueba nginx({.http2 = http2});
        pruebas::CarpetaTemporal tmp;
        const fs::path juego = tmp / "GTA San Andreas";
        tmp.escribir("GTA San Andreas/gta_sa.exe", "exe");
        // Already on disk with the listed hash, so it needs no download: 82 rows in the whitelist,
        // 81 files fetched.
        json filas = json::array({{{"file_name", "gta_sa.exe"}, {"file_hash", referencia::sha256_hex("exe")}}});
        std::vector<std::pair<std::string, std::string>> archivos;
        for (int k = 0; k < 80; ++k) {
            char nombre[40];
            // For k = 37 this gives "Modelos 1/pieza37.dff": four folders, and a space that has to
            // survive the trip through the request path.
            std::snprintf(nombre, sizeof nombre, "Modelos %d/pieza%02d.dff", k % 4, k);
            // Sizes run from 3000 to 10979 bytes and no two are equal, so a body written under the
            // wrong name shows up.
            std::string bytes(3000 + 101 * k, static_cast<char>('A' + k % 26));
            nginx.poner_archivo_actualizacion(nombre, bytes);
            filas.push_back({{"file_name", nombre}, {"file_hash", referencia::sha256_hex(bytes)}});
            archivos.emplace_back(nombre, std::move(bytes));
        }
        // One large file among them, so that the small ones overtake it.
        const std::string grande(3 * 1024 * 1024, 'G');
        nginx.poner_archivo_actualizacion("models/gta3.img", grande);
        filas.push_back({{"file_name", "models/gta3.img"}, {"file_hash", referencia::sha256_hex(grande)}});
        nginx.establecer_whitelist(filas);

        pruebas::VentanaGrabadora ventana;
        auto opciones = nginx.opciones();
        opciones.escala_esperas_descarga = 0.002;
        const auto anterior = fs::current_path();
        fs::current_path(tmp.ruta());  // the repair saves the settings file here
        json r;
        {
            // The inner scope destroys the API while the working directory is still the temporary
            // one.
            LauncherAPI api(&ventana, opciones);
            r = api.reparar_carpeta_gta(texto_de_ruta(juego));
        }
        fs::current_path(anterior);

        EXPECT_EQ(r, json({{"success", true}, {"message", reparacion::mensaje_resumen(81, 0, 0)}}));
        // Compared with == inside EXPECT_TRUE so that a failure prints the file's name and not
        // kilobytes of content.
        for (const auto& [nombre, bytes] : archivos) EXPECT_TRUE(leer_archivo(juego / ruta_utf8(nombre)) == bytes) << nombre;
        EXPECT_TRUE(leer_archivo(juego / "models/gta3.img") == grande);

        // 81 downloads plus the whitelist request. nginx logs a request once it has finished, so
        // the client can be done before the last line is written.
        ASSERT_TRUE(nginx.esperar_lineas(82)) << nginx.registro_errores();
        std::size_t descargas = 0;
        for (const auto& l : nginx.lineas_registro()) {
            // rfind from position 0 is a prefix test; it leaves the whitelist request out of the
            // count.
            if (l.ruta().rfind("/updates/", 0) != 0) continue;
            ++descargas;
            EXPECT_EQ(l.estado, 200) << l.peticion;
            EXPECT_EQ(l.protocolo(), http2 ? "HTTP/2.0" : "HTTP/1.1") << l.peticion;
        }
        EXPECT_EQ(descargas, 81u) << "each file once";
        // The whitelist request is a connection of its own.
        if (http2)
            EXPECT_EQ(nginx.conexiones(), 2u) << "every download multiplexed on one connection";
        else
            EXPECT_LE(nginx.conexiones(), 7u) << "at most six download connections";
        // Without a lower bound, a connection count stuck at zero would pass the HTTP/1.1 limit.
        EXPECT_GT(nginx.conexiones(), 1u);
        EXPECT_FALSE(ventana.llamadas_a("actualizarDescarga").empty());
    }
}

}  // namespace
}  // namespace zenth
