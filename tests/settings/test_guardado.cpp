// The settings file always holds one complete record: overlapping saves, readers during saves, and
// a process killed in the middle of saving.
#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "launcher/api/launcher_api.h"
#include "launcher/settings/configuracion.h"
#include "tests/settings/en_carpeta_temporal.h"

namespace zenth {
namespace {

using pruebas::leer_archivo;

class GuardadoConfiguracion : public pruebas::EnCarpetaTemporal {};

// Records of very different lengths: a file mixed from two of them, or cut short, matches none.
std::string nombre_de(char letra, int n) { return std::string(static_cast<size_t>(n % 7) * 3000 + 1, letra); }
std::string ruta_de(int n) { return "C:\\Juegos\\" + std::to_string(n); }

TEST_F(GuardadoConfiguracion, DosHilosAlMismoTiempoDejanUnRegistroCompleto) {
    LauncherAPI api;
    api.gta_folder_path.escribir(ruta_de(0));
    constexpr int VUELTAS = 60;
    std::set<std::string> posibles;
    for (int n = 0; n < VUELTAS; ++n) {
        for (char letra : {'A', 'B'}) {
            for (int m = 0; m < VUELTAS; ++m) {
                posibles.insert(configuracion::serializar_configuracion(nombre_de(letra, n), ruta_de(m)));
            }
        }
    }

    std::atomic<bool> fin{false};
    std::atomic<int> lecturas_rotas{0};
    // A reader that looks at the file while the writers work must never see a partial record.
    std::thread lector([&] {
        while (!fin) {
            const std::string bytes = leer_archivo(carpeta_ / "launcher-config.json");
            if (!bytes.empty() && posibles.count(bytes) == 0) ++lecturas_rotas;
        }
    });
    auto escritor = [&](char letra) {
        for (int n = 0; n < VUELTAS; ++n) {
            if (letra == 'A') {
                api.player_name.escribir(nombre_de(letra, n));
            } else {
                api.gta_folder_path.escribir(ruta_de(n));
                api.player_name.escribir(nombre_de(letra, n));
            }
            api.guardar_configuracion();
        }
    };
    std::thread a(escritor, 'A');
    std::thread b(escritor, 'B');
    a.join();
    b.join();
    fin = true;
    lector.join();

    EXPECT_EQ(lecturas_rotas, 0);
    const std::string final = leer_archivo(carpeta_ / "launcher-config.json");
    EXPECT_EQ(final, configuracion::serializar_configuracion(api.player_name.leer(), api.gta_folder_path.leer()));
    EXPECT_EQ(posibles.count(final), 1u);
}

TEST_F(GuardadoConfiguracion, ProcesoMatadoAMitadDeGuardarNoDejaArchivoTruncado) {
    std::set<std::string> posibles;
    for (int n = 0; n < 7; ++n) posibles.insert(configuracion::serializar_configuracion(nombre_de('K', n), ruta_de(n)));

    for (int intento = 0; intento < 15; ++intento) {
        SCOPED_TRACE(intento);
        int tubo[2];
        ASSERT_EQ(pipe(tubo), 0);
        const pid_t hijo = fork();
        ASSERT_GE(hijo, 0);
        if (hijo == 0) {
            // The child saves without end until it is killed; it tells the parent after the first
            // complete save.
            close(tubo[0]);
            LauncherAPI api;
            for (int n = 0;; ++n) {
                api.player_name.escribir(nombre_de('K', n));
                api.gta_folder_path.escribir(ruta_de(n % 7));
                api.guardar_configuracion();
                if (n == 0 && write(tubo[1], "x", 1) != 1) _exit(1);
            }
        }
        close(tubo[1]);
        char c;
        const bool arranco = read(tubo[0], &c, 1) == 1;
        close(tubo[0]);
        // Let it run a varying number of saves, then kill it wherever it stands.
        std::this_thread::sleep_for(std::chrono::microseconds(300 * intento));
        kill(hijo, SIGKILL);
        int estado = 0;
        ASSERT_EQ(waitpid(hijo, &estado, 0), hijo);
        ASSERT_TRUE(arranco);
        ASSERT_TRUE(WIFSIGNALED(estado));

        const std::string bytes = leer_archivo(carpeta_ / "launcher-config.json");
        EXPECT_EQ(posibles.count(bytes), 1u) << "file of " << bytes.size() << " bytes";
        LauncherAPI lector;
        EXPECT_EQ(lector.player_name.leer()[0], 'K');
    }
}

}  // namespace
}  // namespace zenth
