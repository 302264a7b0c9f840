// Starting the game client and finding and ending game processes, with a stand-in samp.exe
// started for real. The suite's name ends in ConJuego: it never runs beside another that starts
// or kills game processes.
#include <gtest/gtest.h>

#include <windows.h>

#include "launcher/platform/proceso.h"
#include "launcher/platform/procesos.h"
#include "launcher/platform/win32/texto_windows.h"
#include "launcher/base/texto.h"
#include "tests/support/carpeta_temporal.h"
#include "tests/support/consola_capturada.h"
#include "tests/support/juego_falso.h"

namespace zenth {
namespace {

namespace fs = std::filesystem;
using pruebas::CarpetaTemporal;

class ProcesosWindowsConJuego : public pruebas::PruebaConJuego {};

TEST_F(ProcesosWindowsConJuego, ElClienteArrancaConUnSoloArgumentoExactoSeVeYSeMata) {
    CarpetaTemporal base, juego;
    const fs::path anterior = fs::current_path();
    fs::current_path(base.ruta());
    const auto cliente =
        pruebas::instalar_juego_falso(juego / ruta_utf8("GTA San Andreas 100% \xC3\x91" "and\xC3\xBA"), "samp.exe");
    // Spaces, quotes, backslashes before a quote and at the end, accents and "%": the rules of
    // CommandLineToArgvW must give it back whole.
    const std::string argumento = "127.0.0.1:7777 \"citado\" a\\\"b %PATH% Acci\xC3\xB3n \\\\servidor\\ruta\\";

    const auto error = plataforma::iniciar_proceso_independiente(cliente, argumento);
    fs::current_path(anterior);
    ASSERT_EQ(error, std::nullopt);

    std::vector<pruebas::RegistroJuegoFalso> registros;
    ASSERT_TRUE(pruebas::esperar_hasta([&] {
        registros = pruebas::registros_juego_falso(cliente);
        return registros.size() == 1;
    }));
    const auto& r = registros.front();
    pruebas::PidsATerminar limpieza;
    limpieza.agregar(r.pid);
    ASSERT_EQ(r.argv.size(), 2u);
    EXPECT_EQ(ruta_utf8(r.argv[0]), cliente);
    EXPECT_EQ(r.argv[1], argumento);
    EXPECT_EQ(ruta_utf8(r.cwd), base.ruta()) << "the launcher's working directory";

    // The snapshot names it in its own letter case; the launcher compares without case.
    bool visto = false;
    plataforma::recorrer_procesos([&](const plataforma::ProcesoEnEjecucion& p) {
        if (p.id == r.pid) visto = p.nombre == "samp.exe";
        return !visto;
    });
    EXPECT_TRUE(visto);
    EXPECT_EQ(pruebas::procesos_de_juego_vivos(), std::vector<pid_t>{r.pid});

    EXPECT_TRUE(plataforma::matar_proceso(r.pid));
    EXPECT_TRUE(pruebas::esperar_fin(r.pid));
    EXPECT_FALSE(plataforma::matar_proceso(0));
}

TEST_F(ProcesosWindowsConJuego, UnClienteQueNoArrancaDaElTextoDelSistema) {
    CarpetaTemporal juego;
    const auto texto = juego.escribir("samp.exe", "no es un programa");
    const auto sin_programa = plataforma::iniciar_proceso_independiente(juego / "no-existe.exe", "x");
    ASSERT_TRUE(sin_programa.has_value());
    EXPECT_EQ(sin_programa->rfind("No se pudo iniciar ", 0), 0u) << *sin_programa;
    EXPECT_TRUE(plataforma::iniciar_proceso_independiente(texto, "x").has_value());
}

}  // namespace
}  // namespace zenth
