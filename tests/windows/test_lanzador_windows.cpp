// The built Windows launcher, started for real from a copy of build-windows/dist in a folder with
// an awkward name: it serves its page on 127.0.0.1:8080 and, as Wine has no WebView2 runtime,
// tells the player what is missing and where to get it (a message box, which the test reads and
// closes as the player would, and the same text on a console line) and ends with exit code 1.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include <httplib.h>

#include "launcher/constantes.h"
#include "launcher/platform/win32/motor_webview2.h"
#include "launcher/platform/win32/texto_windows.h"
#include "launcher/base/texto.h"
#include "tests/support/carpeta_temporal.h"
#include "tests/support/launcher_real.h"
#include "tests/support/proceso_hijo.h"
#include "tests/windows/aviso_en_pantalla.h"

namespace zenth {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(LanzadorWindows, SirveSuPaginaYSinWebView2DiceQueFaltaYTerminaConCodigo1) {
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
    pruebas::AvisoEnPantalla jugador(plataforma::win32::a_utf16(TITULO_VENTANA), 120s);
    {
        pruebas::ProcesoHijo launcher({texto_de_ruta(carpeta / "zenth-launcher.exe")}, otra.ruta(),
                                      otra / "salida.txt", otra / "errores.txt");
        codigo = launcher.esperar_fin(120s);
    }
    fin = true;
    sondeo.join();
    jugador.terminar();

    EXPECT_EQ(codigo, 1);
    EXPECT_TRUE(servida) << "the page was served on 127.0.0.1:8080";
    const std::string salida = pruebas::leer_archivo(otra / "salida.txt");
    const std::string errores = pruebas::leer_archivo(otra / "errores.txt");
    EXPECT_NE(salida.find("[LANZADOR] Esperando al servidor local..."), std::string::npos) << salida;
    const std::string falta = plataforma::win32::texto_runtime_ausente();
    EXPECT_NE(salida.find("[ERROR] " + falta), std::string::npos) << salida;
    EXPECT_EQ(errores.find("No se pudo crear la ventana"), std::string::npos) << errores;
    // Wine shows no box without an X display; with one, the player read the same text.
    if (std::getenv("DISPLAY") != nullptr) {
        ASSERT_TRUE(jugador.texto().has_value()) << "no message box with the launcher's title";
        EXPECT_EQ(*jugador.texto(), plataforma::win32::a_utf16(falta));
    }
}

}  // namespace
}  // namespace zenth
