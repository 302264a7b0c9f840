// The player's browser on POSIX: the desktop's xdg-open, found in PATH, given the address as one
// argument of its own (never through a shell); here a small script stands in for it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include <unistd.h>

#include "launcher/platform/navegador.h"
#include "tests/launcher/registro_activo.h"
#include "tests/support/carpeta_temporal.h"
#include "tests/support/consola_capturada.h"
#include "tests/support/juego_falso.h"

namespace zenth {
namespace {

namespace fs = std::filesystem;
using pruebas::CarpetaTemporal;
using pruebas::lineas_de;

class NavegadorPosix : public ::testing::Test {
protected:
    void SetUp() override {
        const char* path = std::getenv("PATH");
        path_anterior_ = path != nullptr ? path : "";
    }
    void TearDown() override { setenv("PATH", path_anterior_.c_str(), 1); }

    // A fake xdg-open first in PATH: it writes its pid, its number of arguments and each argument.
    void instalar_xdg_open() {
        const fs::path bin = carpeta_ / "bin";
        fs::create_directories(bin);
        std::ofstream(bin / "xdg-open") << "#!/bin/sh\n{ echo \"$$\"; echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '"
                                        << informe().string() << ".tmp'\nmv '" << informe().string() << ".tmp' '"
                                        << informe().string() << "'\n";
        fs::permissions(bin / "xdg-open", fs::perms::owner_all);
        setenv("PATH", (bin.string() + ":" + path_anterior_).c_str(), 1);
    }
    fs::path informe() const { return carpeta_ / "xdg-open.txt"; }

    CarpetaTemporal carpeta_;
    std::string path_anterior_;
};

TEST_F(NavegadorPosix, LaDireccionLlegaEnteraComoUnSoloArgumento) {
    instalar_xdg_open();
    // Shell syntax in a valid address stays text: no command runs, no second argument appears.
    const std::string direccion = "https://example.org/a?b=1&c=$(touch%20x);d=$HOME#f";
    ASSERT_EQ(plataforma::abrir_en_navegador(direccion), std::nullopt);
    ASSERT_TRUE(pruebas::esperar_hasta([&] { return fs::exists(informe()); }, 10000));
    const auto lineas = lineas_de(informe());
    ASSERT_EQ(lineas.size(), 3u);
    if (!pruebas::esperar_fin(static_cast<pid_t>(std::stol(lineas[0])), 5000))
        pruebas::terminar_por_pid(static_cast<pid_t>(std::stol(lineas[0])));
    EXPECT_EQ(lineas[1], "1");
    EXPECT_EQ(lineas[2], direccion);
}

TEST_F(NavegadorPosix, SinXdgOpenLoDiceYNadaSeEjecuta) {
    fs::create_directories(carpeta_ / "vacia");
    setenv("PATH", (carpeta_ / "vacia").c_str(), 1);
    EXPECT_EQ(plataforma::abrir_en_navegador("https://example.org/"), "no se encontró xdg-open");
    // Refused before any program is looked for.
    instalar_xdg_open();
    EXPECT_EQ(plataforma::abrir_en_navegador("file:///etc/passwd"),
              "la dirección no es una página web (http o https)");
    EXPECT_FALSE(fs::exists(informe()));
}

}  // namespace
}  // namespace zenth
