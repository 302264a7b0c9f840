// The built Windows launcher, started for real from a copy of build-windows/dist in a folder with
// an awkward name: it serves its page on 127.0.0.1:8080 and, with no window to open yet, ends
// with the window's error line and exit code 1.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <httplib.h>

#include "launcher/texto.h"
#include "tests/support/carpeta_temporal.h"
#include "tests/support/launcher_real.h"
#include "tests/support/proceso_hijo.h"

namespace zenth {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(LanzadorWindows, SirveSuPaginaYTerminaConElErrorDeLaVentana) {
    ASSERT_TRUE(pruebas::puerto_libre(8080)) << "port 8080 is taken";
    pruebas::CarpetaTemporal tmp, otra;
    const fs::path carpeta = tmp / ruta_utf8("Zenth 100% Acci\xC3\xB3n");
    fs::create_directories(carpeta);
    fs::copy(ZENTH_DIST_DIR, carpeta, fs::copy_options::recursive);
    const std::string pagina = pruebas::leer_archivo(carpeta / "UI" / "index.html");
    ASSERT_FALSE(pagina.empty());

    // Asks for the page from the moment the launcher starts until it has ended.
    std::atomic<bool> fin{false}, servida{false};
    std::thread sondeo([&] {
        while (!fin && !servida) {
            httplib::Client cliente("127.0.0.1", 8080);
            cliente.set_connection_timeout(0, 200000);
            cliente.set_read_timeout(2, 0);
            if (const auto r = cliente.Get("/UI/index.html"); r && r->status == 200 && r->body == pagina)
                servida = true;
            else
                std::this_thread::sleep_for(2ms);
        }
    });
    std::optional<int> codigo;
    {
        pruebas::ProcesoHijo launcher({texto_de_ruta(carpeta / "zenth-launcher.exe")}, otra.ruta(),
                                      otra / "salida.txt", otra / "errores.txt");
        codigo = launcher.esperar_fin(120s);
    }
    fin = true;
    sondeo.join();

    EXPECT_EQ(codigo, 1);
    EXPECT_TRUE(servida) << "the page was served on 127.0.0.1:8080";
    const std::string salida = pruebas::leer_archivo(otra / "salida.txt");
    const std::string errores = pruebas::leer_archivo(otra / "errores.txt");
    EXPECT_NE(salida.find("[LANZADOR] Esperando al servidor local..."), std::string::npos) << salida;
    EXPECT_NE(errores.find("[ERROR] No se pudo crear la ventana: "), std::string::npos) << errores;
}

}  // namespace
}  // namespace zenth
