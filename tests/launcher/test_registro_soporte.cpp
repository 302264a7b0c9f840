// The support log: real files in temp folders, lines from several threads, the rotation, secrets
// that never reach the file, folders that cannot be written, and the page's way to the folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "launcher/consola.h"
#include "launcher/api/launcher_api.h"
#include "launcher/bridge/despacho.h"
#include "launcher/registro_soporte.h"
#include "tests/launcher/registro_activo.h"
#include "tests/settings/en_carpeta_temporal.h"
#include "tests/support/carpeta_temporal.h"
#include "tests/support/comando_prueba.h"
#include "tests/support/consola_capturada.h"
#include "tests/support/juego_falso.h"
#include "tests/support/servicio_prueba.h"
#include "tests/support/sin_privilegios.h"

namespace zenth {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using pruebas::CarpetaTemporal;
using pruebas::ConsolaCapturada;
using pruebas::RegistroActivo;
using pruebas::lineas_de;

// The line without its time stamp, after checking that it has one.
std::string sin_marca(const std::string& entrada) {
    static const std::regex MARCA(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z )");
    EXPECT_TRUE(std::regex_search(entrada, MARCA)) << entrada;
    return entrada.size() > 25 ? entrada.substr(25) : std::string();
}

TEST(RegistroSoporte, MarcaDeTiempoEnUTC) {
    using namespace std::chrono;
    const auto t = sys_days{2026y / 3 / 1} + 18h + 4min + 5s + 123ms;
    EXPECT_EQ(marca_tiempo_utc(t), "2026-03-01T18:04:05.123Z");
    EXPECT_EQ(marca_tiempo_utc(sys_days{2024y / 12 / 31} + 23h + 59min + 59s + 999ms), "2024-12-31T23:59:59.999Z");
}

TEST(RegistroSoporte, CadaLineaDeConsolaLlegaEnteraYEnOrdenDesdeVariosHilos) {
    CarpetaTemporal base;
    ConsolaCapturada consola;
    {
        RegistroActivo registro(base / "logs");
        EXPECT_EQ(carpeta_registro_soporte(), base / "logs");
        constexpr int HILOS = 8;
        constexpr int LINEAS = 150;
        std::vector<std::thread> hilos;
        for (int h = 0; h < HILOS; ++h)
            hilos.emplace_back([h] {
                for (int k = 0; k < LINEAS; ++k)
                    imprimir("[INFO] hilo " + std::to_string(h) + " línea " + std::to_string(k) + " «ñandú»");
            });
        for (auto& t : hilos) t.join();
    }
    EXPECT_EQ(carpeta_registro_soporte(), fs::path());

    const auto entradas = lineas_de(base / "logs" / "launcher.log");
    std::vector<std::string> registradas;
    for (const auto& e : entradas) registradas.push_back(sin_marca(e));
    // The file holds exactly what the console showed, in the same order.
    EXPECT_EQ(registradas, consola.lineas());
    EXPECT_EQ(registradas.size(), 8u * 150u);
    std::vector<int> siguiente(8, 0);
    for (const auto& l : registradas) {
        int h = -1, k = -1;
        ASSERT_EQ(std::sscanf(l.c_str(), "[INFO] hilo %d línea %d", &h, &k), 2) << l;
        EXPECT_EQ(k, siguiente[h]++) << l;
    }
    // Off again: nothing more is written.
    imprimir("[INFO] después");
    EXPECT_EQ(lineas_de(base / "logs" / "launcher.log").size(), entradas.size());
}

TEST(RegistroSoporte, AlLlegarAlLimiteElArchivoPasaALauncher1) {
    CarpetaTemporal base;
    constexpr std::uintmax_t LIMITE = 1000;
    const auto fijo = [] { return std::chrono::system_clock::time_point{} + std::chrono::hours(24 * 20000); };
    RegistroSoporte r(base / "logs", LIMITE, fijo);
    std::vector<std::string> escritas;
    for (int k = 0; k < 60; ++k) {
        escritas.push_back("[INFO] línea número " + std::to_string(k) + std::string(40, '.'));
        r.anotar(escritas.back());
    }
    const fs::path actual = base / "logs" / "launcher.log";
    const fs::path anterior = base / "logs" / "launcher.1.log";
    ASSERT_TRUE(fs::exists(anterior));
    EXPECT_LE(fs::file_size(actual), LIMITE);
    EXPECT_LE(fs::file_size(anterior), LIMITE);
    // The two files are the newest lines, oldest first, none lost between them.
    std::vector<std::string> guardadas;
    for (const auto& archivo : {anterior, actual})
        for (const auto& e : lineas_de(archivo)) guardadas.push_back(sin_marca(e));
    ASSERT_FALSE(guardadas.empty());
    ASSERT_GT(guardadas.size(), lineas_de(actual).size());
    EXPECT_TRUE(std::equal(guardadas.begin(), guardadas.end(), escritas.end() - static_cast<long>(guardadas.size())));
    EXPECT_TRUE(r.activo());

    // A log left by an earlier run is continued, and rotated when it is full.
    RegistroSoporte otra_vez(base / "logs", LIMITE, fijo);
    otra_vez.anotar("[INFO] de nuevo");
    EXPECT_EQ(sin_marca(lineas_de(actual).back()), "[INFO] de nuevo");
    EXPECT_LE(fs::file_size(actual), LIMITE);

    // One line longer than the file itself may be is cut, not allowed to break the bound.
    RegistroSoporte largo(base / "otra", LIMITE, fijo);
    for (const char c : {'v', 'w', 'x', 'y', 'z'}) largo.anotar("[INFO] " + std::string(5000, c));
    for (const auto* nombre : {"launcher.log", "launcher.1.log"}) {
        EXPECT_LE(fs::file_size(base / "otra" / nombre), LIMITE);
        for (const auto& e : lineas_de(base / "otra" / nombre)) {
            EXPECT_EQ(sin_marca(e).rfind("[INFO] ", 0), 0u);
            EXPECT_LE(e.size(), 25 + LIMITE / 4);
        }
    }
}

TEST(RegistroSoporte, LosSaltosDeLineaNoPartenUnaEntrada) {
    CarpetaTemporal base;
    RegistroSoporte r(base.ruta());
    r.anotar("[ERROR] uno\ndos\r\ntres");
    const auto entradas = lineas_de(base / "launcher.log");
    ASSERT_EQ(entradas.size(), 1u);
    EXPECT_EQ(sin_marca(entradas[0]), "[ERROR] uno dos  tres");
}

TEST(RegistroSoporte, LosSecretosNuncaLleganAlArchivo) {
    CarpetaTemporal base;
    const std::string clave = "0123456789abcdef0123456789abcdef";
    RegistroSoporte r(base.ruta());
    r.ocultar(clave);
    r.ocultar("corta");  // too short to be taken as a secret
    r.anotar("[ERROR] clave " + clave + " y otra vez " + clave + clave + " corta");
    const auto entradas = lineas_de(base / "launcher.log");
    ASSERT_EQ(entradas.size(), 1u);
    EXPECT_EQ(sin_marca(entradas[0]), "[ERROR] clave [oculto] y otra vez [oculto][oculto] corta");
}

// The launcher key and the device identifier, quoted back by a web service in the lines the
// launcher prints about its answers, reach the console but never the log.
class RegistroSinSecretos : public pruebas::EnCarpetaTemporal {};

TEST_F(RegistroSinSecretos, NiLaClaveNiElIdentificadorDelEquipo) {
    const std::string uuid = "4C4C4544-0042-3510-8052-B2C04F4E4E31";
    pruebas::ServicioPrueba web;
    web->registrar_jugador("Ana");
    OpcionesLauncher o = web.opciones();
    o.comando_hwid = pruebas::comando_uuid(uuid);

    ConsolaCapturada consola;
    RegistroActivo registro(carpeta_ / "logs");
    // As start-up does with the loaded settings.
    ocultar_en_registro_soporte(o.despliegue.LAUNCHER_KEY);

    LauncherAPI api(nullptr, o);
    ASSERT_TRUE(api.verificar_jugador_registrado("Ana").first);
    const auto vistas = web->peticiones_a("/api/verificar.php");
    ASSERT_EQ(vistas.size(), 1u);
    const std::string hwid = vistas[0].campo_formulario("gpci").value_or("");
    ASSERT_EQ(hwid.size(), 64u);

    const std::string eco = "clave " + o.despliegue.LAUNCHER_KEY + " equipo " + hwid + " uuid " + uuid;
    web->inyectar_falla("/api/whitelist.php", {.cuerpo = json{{"success", false}, {"message", eco}}.dump()});
    EXPECT_FALSE(api.obtener_hashes_permitidos_db());
    ASSERT_TRUE(consola.contiene("[ERROR API] El servidor web rechazó la whitelist: " + eco));

    const std::string log = pruebas::leer_archivo(carpeta_ / "logs" / "launcher.log");
    EXPECT_NE(log.find("[ERROR API] El servidor web rechazó la whitelist: clave [oculto] equipo [oculto] uuid [oculto]"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find(o.despliegue.LAUNCHER_KEY), std::string::npos);
    EXPECT_EQ(log.find(hwid), std::string::npos);
    EXPECT_EQ(log.find(uuid), std::string::npos);
}

// Where no log can be written the console lines still come out, unchanged and in order.
TEST(RegistroSoporte, UnArchivoDondeVaLaCarpetaNoHayRegistroYTodoSigue) {
    CarpetaTemporal base;
    base.escribir("logs", "no soy una carpeta");
    ConsolaCapturada consola;
    RegistroActivo registro(base / "logs");
    imprimir("[INFO] uno");
    imprimir("[INFO] dos");
    EXPECT_EQ(consola.lineas(), (std::vector<std::string>{"[INFO] uno", "[INFO] dos"}));
    EXPECT_EQ(pruebas::leer_archivo(base / "logs"), "no soy una carpeta");
}

}  // namespace
}  // namespace zenth
