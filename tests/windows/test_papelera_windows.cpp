// The repair on Windows: what the cleaning walk removes goes to the Recycle Bin through the shell.
// Wine keeps its Recycle Bin as the freedesktop.org trash of the host's $XDG_DATA_HOME, which the
// tests point at a folder of the build's own (tests/CMakeLists.txt), so there the bytes can be
// found again. A file that another process holds open, as the running game holds its files, stays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include <windows.h>

#include "launcher/anticheat/reparacion.h"
#include "launcher/api/launcher_api.h"
#include "launcher/base/texto.h"
#include "tests/launcher/registro_activo.h"
#include "tests/support/carpeta_temporal.h"
#include "tests/support/consola_capturada.h"
#include "tests/support/proceso_hijo.h"
#include "tests/support/servicio_prueba.h"
#include "tests/support/ventana_grabadora.h"
#include "tools/servicio_referencia/cripto.h"

namespace zenth {
namespace {

namespace fs = std::filesystem;
using pruebas::leer_archivo;

bool bajo_wine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

// Wine's trash folder as this program sees it: Wine passes the host's environment on, and Z: is
// the host's root.
std::optional<fs::path> papelera_de_wine() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (!bajo_wine() || xdg == nullptr || xdg[0] != '/') return std::nullopt;
    std::string ruta = std::string("Z:") + xdg;
    std::replace(ruta.begin(), ruta.end(), '/', '\\');
    return ruta_utf8(ruta) / "Trash";
}

// A name no earlier run has left in the (lasting) trash folder.
std::string nombre_unico(const std::string& base, const std::string& extension) {
    return base + "-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount64()) + extension;
}

std::vector<std::string> lineas_registro(const fs::path& logs) {
    auto lineas = pruebas::lineas_sin_hora(logs);
    std::sort(lineas.begin(), lineas.end());
    return lineas;
}

class PapeleraWindows : public ::testing::Test {
protected:
    void SetUp() override {
        anterior_ = fs::current_path();
        fs::current_path(tmp.ruta());
        escribir("gta_sa.exe", "exe del juego");
        filas.push_back({{"file_name", "gta_sa.exe"}, {"file_hash", referencia::sha256_hex("exe del juego")}});
        web->establecer_whitelist(filas);
    }
    void TearDown() override { fs::current_path(anterior_); }

    fs::path escribir(const std::string& relativa, const std::string& contenido) {
        return tmp.escribir(fs::path("GTA San Andreas") / ruta_utf8(relativa), contenido);
    }
    json reparar() {
        LauncherAPI api(&ventana, web.opciones());
        return api.reparar_carpeta_gta(texto_de_ruta(juego));
    }

    pruebas::CarpetaTemporal tmp;
    const fs::path juego = tmp / "GTA San Andreas";
    pruebas::RegistroActivo registro{tmp / "logs"};
    pruebas::ServicioPrueba web;
    pruebas::VentanaGrabadora ventana;
    json filas = json::array();

private:
    fs::path anterior_;
};

TEST_F(PapeleraWindows, LoQueLaReparacionEliminaVaALaPapeleraDeReciclaje) {
    const std::string notas = nombre_unico("notas", ".txt");
    const std::string mod = nombre_unico("mod", ".cs");
    escribir(notas, "notas del jugador");
    escribir("cleo/" + mod, "un mod de pago");

    const json r = reparar();

    EXPECT_EQ(r, json({{"success", true}, {"message", reparacion::mensaje_resumen(0, 2, 0)}}));
    EXPECT_FALSE(fs::exists(juego / notas));
    EXPECT_FALSE(fs::exists(juego / "cleo" / mod));
    EXPECT_TRUE(fs::is_directory(juego / "cleo")) << "folders stay";
    EXPECT_EQ(lineas_registro(tmp / "logs"),
              (std::vector<std::string>{
                  "[REPARACI\xC3\x93N] Eliminado \"cleo/" + mod + "\" (14 bytes, papelera)",
                  "[REPARACI\xC3\x93N] Eliminado \"" + notas + "\" (17 bytes, papelera)",
              }));

    const auto papelera = papelera_de_wine();
    if (!papelera) GTEST_SKIP() << "the Recycle Bin's own folder is Windows' to read; checked under Wine";
    EXPECT_EQ(leer_archivo(*papelera / "files" / notas), "notas del jugador");
    EXPECT_EQ(leer_archivo(*papelera / "files" / mod), "un mod de pago");
    for (const auto& nombre : {notas, mod}) {
        const std::string info = leer_archivo(*papelera / "info" / (nombre + ".trashinfo"));
        EXPECT_EQ(info.rfind("[Trash Info]\n", 0), 0u) << info;
        EXPECT_NE(info.find("/GTA%20San%20Andreas/" + std::string(nombre == mod ? "cleo/" : "") + nombre + "\n"),
                  std::string::npos)
            << info;
    }
}

TEST_F(PapeleraWindows, UnArchivoQueOtroProcesoTieneAbiertoSeQuedaYNoSeCuenta) {
    const fs::path retenido = escribir("d3d9.dll", "un plugin cargado por el juego");
    escribir("leeme.txt", "notas");
    const fs::path salida = tmp / "ayudante.txt";
    pruebas::ProcesoHijo ayudante({ZENTH_AYUDANTE_WINDOWS, "retener", texto_de_ruta(retenido)}, tmp.ruta(), salida);
    ASSERT_TRUE(pruebas::esperar_hasta([&] { return leer_archivo(salida).rfind("lista", 0) == 0; }, 60000))
        << leer_archivo(salida);

    const json r = reparar();

    EXPECT_EQ(r, json({{"success", true}, {"message", reparacion::mensaje_resumen(0, 1, 0)}}))
        << "the file in use counts nowhere";
    EXPECT_EQ(leer_archivo(retenido), "un plugin cargado por el juego");
    EXPECT_FALSE(fs::exists(juego / "leeme.txt"));
    EXPECT_EQ(lineas_registro(tmp / "logs"),
              std::vector<std::string>{"[REPARACI\xC3\x93N] Eliminado \"leeme.txt\" (5 bytes, papelera)"});
}

// The summary tells a file the game holds (its download cannot take its place) from one the
// service does not have: each on its own line.
TEST_F(PapeleraWindows, UnArchivoRetenidoCuentaEnUsoYUnoQueNoHayCuentaComoNoDescargado) {
    const fs::path retenido = escribir("models/gta3.img", "la version vieja");
    web->poner_archivo_actualizacion("models/gta3.img", "la version nueva");
    filas.push_back({{"file_name", "models/gta3.img"}, {"file_hash", referencia::sha256_hex("la version nueva")}});
    filas.push_back({{"file_name", "data/falta.dat"}, {"file_hash", referencia::sha256_hex("nadie lo sirve")}});
    web->establecer_whitelist(filas);
    const fs::path salida = tmp / "ayudante.txt";
    pruebas::ProcesoHijo ayudante({ZENTH_AYUDANTE_WINDOWS, "retener", texto_de_ruta(retenido)}, tmp.ruta(), salida);
    ASSERT_TRUE(pruebas::esperar_hasta([&] { return leer_archivo(salida).rfind("lista", 0) == 0; }, 60000))
        << leer_archivo(salida);

    const json r = reparar();

    EXPECT_EQ(r, json({{"success", true}, {"message", reparacion::mensaje_resumen(0, 0, 1, 0, 1)}}));
    EXPECT_EQ(leer_archivo(retenido), "la version vieja");
    EXPECT_EQ(std::distance(fs::directory_iterator(juego / "models"), fs::directory_iterator()), 1)
        << "no temporary file left behind";
    EXPECT_EQ(web->peticiones_a("/updates/data/falta.dat").size(), 1u) << "a 404 is not retried";
}

}  // namespace
}  // namespace zenth
