// Game processes as the monitor sees them: real processes named like the game.
#include <gtest/gtest.h>

#include <csignal>

#include <sys/wait.h>

#include "launcher/anticheat/procesos_juego.h"
#include "tests/support/carpeta_temporal.h"
#include "tests/support/consola_capturada.h"
#include "tests/support/juego_falso.h"

namespace zenth::anticheat {
namespace {

using pruebas::CarpetaTemporal;
using pruebas::JuegoFalso;

TEST(ProcesosJuego, NombresDeJuego) {
    struct Caso {
        const char* nombre;
        bool juego;
    } casos[] = {
        {"gta_sa.exe", true}, {"GTA_SA.EXE", true}, {"Samp.Exe", true},     {"samp.exe", true},
        {"samp.ex", false},   {"samp.exe ", false}, {"xsamp.exe", false},   {"gta_sa", false},
        {"sa-mp.exe", false}, {"", false},          {"gta_sa.exe.", false},
    };
    for (const auto& c : casos) EXPECT_EQ(es_proceso_de_juego(c.nombre), c.juego) << c.nombre;
}

class ProcesosDeJuegoConJuego : public pruebas::PruebaConJuego {
protected:
    CarpetaTemporal juego_;
    CarpetaTemporal otra_;
};

TEST_F(ProcesosDeJuegoConJuego, SeVenEnCualquierCarpetaYMayusculasYSeMatanTodos) {
    JuegoFalso gta(pruebas::instalar_juego_falso(juego_.ruta(), "GTA_SA.EXE"));
    JuegoFalso samp(pruebas::instalar_juego_falso(juego_.ruta(), "samp.exe"));
    JuegoFalso otro_samp(pruebas::instalar_juego_falso(otra_.ruta(), "samp.exe"));
    JuegoFalso ajeno(pruebas::instalar_juego_falso(otra_.ruta(), "samp.exe.bak"));

    EXPECT_TRUE(hay_proceso_de_juego());
    EXPECT_EQ(matar_procesos_de_juego(), 3);
    for (const auto* j : {&gta, &samp, &otro_samp})
        EXPECT_TRUE(pruebas::esperar_fin(j->pid())) << j->pid();
    EXPECT_TRUE(ajeno.vivo());
    EXPECT_FALSE(hay_proceso_de_juego()) << "killed but unreaped processes are not running";
}

TEST_F(ProcesosDeJuegoConJuego, UnoSoloBastaYLosTerminadosNoCuentan) {
    EXPECT_FALSE(hay_proceso_de_juego());
    {
        JuegoFalso gta(pruebas::instalar_juego_falso(juego_.ruta(), "gta_sa.exe"));
        EXPECT_TRUE(hay_proceso_de_juego());
        // Ended but not reaped: a zombie named gta_sa.exe is not a running game.
        kill(gta.pid(), SIGKILL);
        ASSERT_TRUE(pruebas::esperar_fin(gta.pid()));
        EXPECT_FALSE(hay_proceso_de_juego());
        EXPECT_EQ(matar_procesos_de_juego(), 0);
    }
    EXPECT_FALSE(hay_proceso_de_juego());
}

}  // namespace
}  // namespace zenth::anticheat
