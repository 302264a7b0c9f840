// The support log where POSIX has the means to fail it: a read-only folder, a full disk
// (/dev/full), and the page's way to the folder through the desktop's xdg-open.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include <sys/stat.h>

#include "launcher/api/launcher_api.h"
#include "launcher/bridge/despacho.h"
#include "launcher/consola.h"
#include "launcher/registro_soporte.h"
#include "tests/launcher/registro_activo.h"
#include "tests/settings/en_carpeta_temporal.h"
#include "tests/support/carpeta_temporal.h"
#include "tests/support/consola_capturada.h"
#include "tests/support/juego_falso.h"
#include "tests/support/sin_privilegios.h"

namespace zenth {
namespace {

namespace fs = std::filesystem;
using pruebas::CarpetaTemporal;
using pruebas::ConsolaCapturada;
using pruebas::RegistroActivo;
using pruebas::lineas_de;

TEST(RegistroSoporte, SinPoderEscribirEnPosixNoHayRegistroYTodoSigue) {
    // A read-only folder, for a process without root's power over permissions.
    {
        CarpetaTemporal base;
        fs::create_directory(base / "solo-lectura");
        chmod((base / "solo-lectura").c_str(), 0555);
        ConsolaCapturada consola;
        RegistroActivo registro(base / "solo-lectura" / "logs");
        pruebas::sin_privilegios_de_archivos([] {
            imprimir("[INFO] uno");
            imprimir("[INFO] dos");
        });
        EXPECT_EQ(consola.lineas(), (std::vector<std::string>{"[INFO] uno", "[INFO] dos"}));
        EXPECT_FALSE(fs::exists(base / "solo-lectura" / "logs"));
        chmod((base / "solo-lectura").c_str(), 0755);
    }
    // A full disk: every write fails.
    {
        CarpetaTemporal base;
        fs::create_directory(base / "logs");
        fs::create_symlink("/dev/full", base / "logs" / "launcher.log");
        RegistroSoporte r(base / "logs");
        r.anotar("[INFO] uno");
        EXPECT_FALSE(r.activo());
        r.anotar("[INFO] dos");
        EXPECT_FALSE(r.activo());
    }
}

// The stand-in ends by itself at once; one that has not is ended by its pid.
void terminar_si_sigue(pid_t pid) {
    if (!pruebas::esperar_fin(pid, 5000)) pruebas::terminar_por_pid(pid);
}

// The page's "Registros" link: the folder goes to the desktop's opener, found in PATH; here a
// small script stands in for xdg-open and writes down what it was given.
class CarpetaRegistros : public pruebas::EnCarpetaTemporal {
protected:
    void SetUp() override {
        EnCarpetaTemporal::SetUp();
        const char* path = std::getenv("PATH");
        path_anterior_ = path != nullptr ? path : "";
    }
    void TearDown() override {
        setenv("PATH", path_anterior_.c_str(), 1);
        EnCarpetaTemporal::TearDown();
    }

    // Puts a fake xdg-open first in PATH; it writes its pid and its argument to `informe`.
    void instalar_xdg_open(const fs::path& informe) {
        const fs::path bin = carpeta_ / "bin";
        fs::create_directories(bin);
        std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s\\n%s\\n' \"$$\" \"$1\" > '" << informe.string()
                                        << ".tmp'\nmv '" << informe.string() << ".tmp' '" << informe.string() << "'\n";
        fs::permissions(bin / "xdg-open", fs::perms::owner_all);
        setenv("PATH", (bin.string() + ":" + path_anterior_).c_str(), 1);
    }

private:
    std::string path_anterior_;
};

TEST_F(CarpetaRegistros, AbreLaCarpetaDelRegistroEnElExplorador) {
    const fs::path informe = carpeta_ / "xdg-open.txt";
    instalar_xdg_open(informe);
    CarpetaTemporal base;
    RegistroActivo registro(base / "logs");
    LauncherAPI api;
    EXPECT_EQ(despachar(api, "abrir_carpeta_registros", json::array()), (json{{"success", true}}));
    ASSERT_TRUE(pruebas::esperar_hasta([&] { return fs::exists(informe); }, 10000));
    const auto lineas = lineas_de(informe);
    ASSERT_EQ(lineas.size(), 2u);
    terminar_si_sigue(static_cast<pid_t>(std::stol(lineas[0])));
    // The folder is made if no line has been written yet, so the file manager has something to show.
    EXPECT_EQ(lineas[1], (base / "logs").string());
    EXPECT_TRUE(fs::is_directory(base / "logs"));
}

TEST_F(CarpetaRegistros, SinRegistroActivoEsLaCarpetaLogsDelDirectorioBase) {
    const fs::path informe = carpeta_ / "xdg-open.txt";
    instalar_xdg_open(informe);
    LauncherAPI api;
    EXPECT_EQ(api.abrir_carpeta_registros(), (json{{"success", true}}));
    ASSERT_TRUE(pruebas::esperar_hasta([&] { return fs::exists(informe); }, 10000));
    const auto lineas = lineas_de(informe);
    ASSERT_EQ(lineas.size(), 2u);
    terminar_si_sigue(static_cast<pid_t>(std::stol(lineas[0])));
    EXPECT_EQ(fs::path(lineas[1]), fs::current_path() / "logs");
}

TEST_F(CarpetaRegistros, SinExploradorLaPaginaRecibeElMotivo) {
    fs::create_directories(carpeta_ / "vacia");
    setenv("PATH", (carpeta_ / "vacia").c_str(), 1);
    LauncherAPI api;
    EXPECT_EQ(api.abrir_carpeta_registros(),
              (json{{"success", false}, {"message", "No se pudo abrir la carpeta de registros: no se encontró xdg-open"}}));
}

}  // namespace
}  // namespace zenth
