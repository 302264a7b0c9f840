// Game processes as the monitor sees them: real processes named like the game.
#include <gtest/gtest.h>

#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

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

// As Wine runs a Windows program: a process of Wine's loader whose argv[0] is the program's own
// path, in Windows or Unix form. Older Wine builds leave the loader's name as the process name
// (here: copies of sleep named like the loader), so only argv[0] tells the game.
TEST_F(ProcesosDeJuegoConJuego, UnProgramaDeWineSeVePorSuNombreDeWindows) {
    const auto cargador = juego_ / "wine64-preloader";
    const auto cargador64 = otra_ / "wine64";
    for (const auto& c : {cargador, cargador64}) {
        std::filesystem::copy_file("/bin/sleep", c);
        std::filesystem::permissions(c, std::filesystem::perms::owner_all);
    }
    const auto iniciar = [](const std::filesystem::path& programa, const std::string& argv0) {
        std::string ruta = programa.string();
        std::string cero = argv0;
        std::string segundos = "60";
        char* argv[] = {cero.data(), segundos.data(), nullptr};
        const pid_t pid = fork();
        if (pid == 0) {
            execv(ruta.c_str(), argv);
            _exit(127);
        }
        return pid;
    };
    pruebas::PidsATerminar limpieza;
    const pid_t gta = iniciar(cargador, "C:\\Juegos\\GTA San Andreas\\GTA_SA.EXE");
    const pid_t samp = iniciar(cargador64, "/home/ana/.wine/drive_c/Juegos/samp.exe");
    const pid_t ayudante = iniciar(cargador64, "C:\\Juegos\\samp.exe.ayudante.exe");
    const pid_t servicio = iniciar(cargador, "C:\\windows\\system32\\services.exe");
    for (const pid_t pid : {gta, samp, ayudante, servicio}) limpieza.agregar(pid);
    // Running the loaders, with the argv[0] they were given.
    ASSERT_TRUE(pruebas::esperar_hasta([&] {
        for (const pid_t pid : {gta, samp, ayudante, servicio}) {
            std::error_code ec;
            if (std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).filename().string().rfind("wine", 0) != 0)
                return false;
        }
        return true;
    }));

    EXPECT_TRUE(hay_proceso_de_juego());
    EXPECT_EQ(matar_procesos_de_juego(), 2);
    EXPECT_TRUE(pruebas::esperar_fin(gta));
    EXPECT_TRUE(pruebas::esperar_fin(samp));
    EXPECT_TRUE(pruebas::proceso_vivo(ayudante));
    EXPECT_TRUE(pruebas::proceso_vivo(servicio));
    EXPECT_FALSE(hay_proceso_de_juego());
}

}  // namespace
}  // namespace zenth::anticheat
