// Settings files resolve against the working directory: each test runs inside a fresh folder.
#pragma once

#include <filesystem>

#include <gtest/gtest.h>

#include "launcher/base/texto.h"
#include "tests/support/carpeta_temporal.h"

namespace zenth::pruebas {

class EnCarpetaTemporal : public ::testing::Test {
protected:
    void SetUp() override {
        anterior_ = std::filesystem::current_path();
        std::filesystem::current_path(carpeta_.ruta());
    }
    void TearDown() override { std::filesystem::current_path(anterior_); }

    CarpetaTemporal carpeta_;

private:
    std::filesystem::path anterior_;
};

// A folder below the temp folder with the given game executables in it; returns its path.
inline std::string crear_carpeta_juego(const CarpetaTemporal& base, const std::string& nombre,
                                       bool con_gta = true, bool con_samp = true) {
    // The name is UTF-8, and so is the text given back, as the page and the settings hold it.
    std::filesystem::create_directories(base / ruta_utf8(nombre));
    if (con_gta) base.escribir(nombre + "/gta_sa.exe", "MZ");
    if (con_samp) base.escribir(nombre + "/samp.exe", "MZ");
    return texto_de_ruta(base / ruta_utf8(nombre));
}

}  // namespace zenth::pruebas
