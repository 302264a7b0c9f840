// The built Windows launcher with port 8080 held by another program, and started twice in the
// same install folder. Wine has no WebView2
// runtime, so the real launcher never gets a window here: it holds its lock while it tells the
// player what is missing. Where the test needs a running launcher with a window, a stand-in in
// the same folder (the Windows helper program, copied there) takes the same lock and shows a
// minimised window of the launcher's class.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <map>
#include <thread>

#include <windows.h>

#include <httplib.h>

#include "launcher/constantes.h"
#include "launcher/platform/instancia_unica.h"
#include "launcher/platform/win32/clase_ventana.h"
#include "launcher/platform/win32/texto_windows.h"
#include "launcher/base/texto.h"
#include "tests/support/carpeta_temporal.h"
#include "tests/support/consola_capturada.h"
#include "tests/support/launcher_real.h"
#include "tests/support/proceso_hijo.h"
#include "tests/support/programa_en_el_puerto.h"
#include "tests/windows/aviso_en_pantalla.h"

namespace zenth {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* LINEA_SEGUNDO = "[LANZADOR] El launcher ya está abierto: se muestra su ventana.";

// The second start's whole output: its one line and nothing of a start of its own (line ends as
// the C runtime writes them).
void es_solo_la_linea_del_segundo(const std::string& salida) {
    EXPECT_EQ(salida.rfind(LINEA_SEGUNDO, 0), 0u) << salida;
    EXPECT_LE(salida.size(), std::string(LINEA_SEGUNDO).size() + 2) << salida;
}

// A copy of build-windows/dist in a folder with an awkward name.
fs::path instalar(const pruebas::CarpetaTemporal& tmp) {
    const fs::path carpeta = tmp / ruta_utf8("Zenth 100% Acci\xC3\xB3n");
    fs::create_directories(carpeta);
    fs::copy(ZENTH_DIST_DIR, carpeta, fs::copy_options::recursive);
    return carpeta;
}

std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> foto(const fs::path& carpeta) {
    std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> archivos;
    for (const auto& e : fs::recursive_directory_iterator(carpeta))
        archivos[texto_de_ruta(fs::relative(e.path(), carpeta))] = {e.is_regular_file() ? e.file_size() : 0,
                                                                     e.last_write_time()};
    return archivos;
}

HWND caja_del_launcher() { return FindWindowW(L"#32770", plataforma::win32::a_utf16(TITULO_VENTANA).c_str()); }

// A start that finds the lock held by a launcher with no window (one that is ending) waits for it and
// takes the lock once it lets go: that start follows a hand-over, and says so, for the window to
// allow the old launcher's browser its time.
TEST(DosArranquesWindows, QuienTomaElBloqueoDeUnLauncherQueTerminaSabeQueEsUnRelevo) {
    pruebas::CarpetaTemporal instalacion;
    auto anterior = plataforma::tomar_instancia_unica(instalacion.ruta(), 2s);
    ASSERT_EQ(anterior.resultado, plataforma::TomaInstancia::Resultado::Tomada) << anterior.motivo;
    EXPECT_FALSE(anterior.tras_relevo);
    std::thread terminando([&] {
        std::this_thread::sleep_for(500ms);
        anterior.instancia->soltar();
    });
    const auto nueva = plataforma::tomar_instancia_unica(instalacion.ruta(), 10s);
    terminando.join();
    EXPECT_EQ(nueva.resultado, plataforma::TomaInstancia::Resultado::Tomada) << nueva.motivo;
    EXPECT_TRUE(nueva.tras_relevo);
}

TEST(DosArranquesWindows, ElSegundoRestauraLaVentanaDelLauncherEnMarchaYTerminaConCodigo0) {
    pruebas::CarpetaTemporal tmp, otra;
    const fs::path carpeta = instalar(tmp);
    fs::copy_file(ZENTH_AYUDANTE_WINDOWS, carpeta / "ayudante.exe");
    pruebas::ProcesoHijo en_marcha({texto_de_ruta(carpeta / "ayudante.exe"), "ventana-launcher"}, carpeta,
                                   otra / "ayudante.txt");
    ASSERT_TRUE(pruebas::esperar_hasta([&] { return pruebas::leer_archivo(otra / "ayudante.txt").rfind("lista", 0) == 0; }, 60000))
        << pruebas::leer_archivo(otra / "ayudante.txt");
    HWND ventana = FindWindowW(plataforma::win32::CLASE_VENTANA_LAUNCHER, nullptr);
    ASSERT_NE(ventana, nullptr);
    ASSERT_TRUE(IsIconic(ventana));
    const auto antes = foto(carpeta);

    std::optional<int> codigo;
    pruebas::AvisoEnPantalla jugador(plataforma::win32::a_utf16(TITULO_VENTANA), 30s);
    {
        pruebas::ProcesoHijo segundo({texto_de_ruta(carpeta / "zenth-launcher.exe")}, otra.ruta(),
                                     otra / "salida.txt", otra / "errores.txt");
        codigo = segundo.esperar_fin(30s);
    }
    jugador.terminar();
    EXPECT_EQ(codigo, 0);
    es_solo_la_linea_del_segundo(pruebas::leer_archivo(otra / "salida.txt"));
    EXPECT_FALSE(jugador.texto().has_value()) << "the second start showed a message of its own";
    // Restored and shown, through the window system.
    EXPECT_TRUE(pruebas::esperar_hasta([&] { return !IsIconic(ventana); }, 10000));
    EXPECT_TRUE(IsWindowVisible(ventana));
    EXPECT_EQ(foto(carpeta), antes);
}

TEST(DosArranquesWindows, UnLauncherTerminadoNoImpideElSiguiente) {
    pruebas::CarpetaTemporal tmp, otra;
    const fs::path carpeta = instalar(tmp);
    {
        // The first holds the lock while its message box waits for the player.
        pruebas::ProcesoHijo primero({texto_de_ruta(carpeta / "zenth-launcher.exe")}, otra.ruta(),
                                     otra / "salida1.txt", otra / "errores1.txt");
        ASSERT_TRUE(pruebas::esperar_hasta([] { return caja_del_launcher() != nullptr; }, 90000))
            << pruebas::leer_archivo(otra / "salida1.txt");
        // A second start meanwhile ends at once.
        pruebas::ProcesoHijo segundo({texto_de_ruta(carpeta / "zenth-launcher.exe")}, otra.ruta(),
                                     otra / "salida2.txt", otra / "errores2.txt");
        EXPECT_EQ(segundo.esperar_fin(30s), 0);
        es_solo_la_linea_del_segundo(pruebas::leer_archivo(otra / "salida2.txt"));
        // TerminateProcess, by its pid, as the scope ends.
    }
    ASSERT_TRUE(pruebas::esperar_hasta([] { return caja_del_launcher() == nullptr; }, 20000));

    std::optional<int> codigo;
    pruebas::AvisoEnPantalla jugador(plataforma::win32::a_utf16(TITULO_VENTANA), 120s);
    {
        pruebas::ProcesoHijo siguiente({texto_de_ruta(carpeta / "zenth-launcher.exe")}, otra.ruta(),
                                       otra / "salida3.txt", otra / "errores3.txt");
        codigo = siguiente.esperar_fin(120s);
    }
    jugador.terminar();
    // It went all the way: served its page, and told the player what is missing.
    EXPECT_EQ(codigo, 1);
    const std::string salida = pruebas::leer_archivo(otra / "salida3.txt");
    EXPECT_NE(salida.find("[LANZADOR] Esperando al servidor local..."), std::string::npos) << salida;
    EXPECT_EQ(salida.find("ya está abierto"), std::string::npos) << salida;
}

// What the other program's page would do with the bridge, were it ever shown.
constexpr const char* PAGINA_AJENA = "<script>if (window.chrome && chrome.webview) document.title='puente'</script>";

TEST(PuertoOcupadoWindows, ElLauncherSirveSuPaginaEnSuPropioPuertoSinPreguntarAlOtro) {
    struct Caso {
        const char* nombre;
        pruebas::RespuestaAjena respuesta;
    };
    const Caso casos[] = {
        {"another page with 200", pruebas::RespuestaAjena::OtraPagina},
        {"404 for the page", pruebas::RespuestaAjena::NoEncontrado},
        {"accepts and stays silent", pruebas::RespuestaAjena::Silencio},
        {"resets the connection", pruebas::RespuestaAjena::Reinicio},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        pruebas::ProgramaEnElPuerto otro(PORT, caso.respuesta, PAGINA_AJENA);
        ASSERT_TRUE(pruebas::esperar_hasta([&] { return otro.enlazar(); }, 60000)) << "port 8080 stays busy";
        pruebas::CarpetaTemporal tmp, otra;
        const fs::path carpeta = instalar(tmp);
        const std::string pagina = pruebas::leer_archivo(carpeta / "UI" / "index.html");

        // Wine has no WebView2: the launcher serves its page, tells the player what is missing
        // (the test presses OK) and ends with code 1. Meanwhile the test fetches the page from
        // the port the console line names.
        std::optional<int> codigo;
        std::string salida, servida;
        // Pressed only once the page has been fetched: the launcher ends right after.
        std::optional<pruebas::AvisoEnPantalla> jugador;
        {
            pruebas::ProcesoHijo launcher({texto_de_ruta(carpeta / "zenth-launcher.exe")}, otra.ruta(),
                                          otra / "salida.txt", otra / "errores.txt");
            const std::string marca = "[LANZADOR] La página se sirve en el puerto ";
            std::string puerto;
            pruebas::esperar_hasta(
                [&] {
                    salida = pruebas::leer_archivo(otra / "salida.txt");
                    const auto pos = salida.find(marca);
                    if (pos == std::string::npos) return false;
                    puerto = salida.substr(pos + marca.size(), salida.find(':', pos + marca.size()) - pos - marca.size());
                    return true;
                },
                60000);
            if (!puerto.empty()) {
                httplib::Client cliente("127.0.0.1", std::stoi(puerto));
                cliente.set_read_timeout(5, 0);
                if (const auto r = cliente.Get("/UI/index.html"); r && r->status == 200) servida = r->body;
            }
            jugador.emplace(plataforma::win32::a_utf16(TITULO_VENTANA), 120s);
            codigo = launcher.esperar_fin(120s);
        }
        if (jugador) jugador->terminar();
        salida = pruebas::leer_archivo(otra / "salida.txt");
        EXPECT_EQ(codigo, 1) << salida;
        EXPECT_NE(salida.find("[LANZADOR] La página se sirve en el puerto "), std::string::npos) << salida;
        EXPECT_EQ(servida, pagina) << "the launcher's own page, from the port it named";
        EXPECT_EQ(otro.conexiones(), 0);
    }
}

}  // namespace
}  // namespace zenth
