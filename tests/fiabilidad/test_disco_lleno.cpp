// The disk fills up during a repair's download: the game folder is a small tmpfs of its own, and
// the whitelisted file to restore is bigger than the room left. The download must count as a
// failure, the file that was there must stay as it was, and no partial file may be left behind;
// the repair goes on with the next entry.
#include <cerrno>
#include <cstring>
#include <fstream>

#include <sys/mount.h>

#include <gtest/gtest.h>

#include "launcher/anticheat/politica.h"
#include "launcher/anticheat/reparacion.h"
#include "launcher/api/launcher_api.h"
#include "launcher/base/texto.h"
#include "tests/support/carpeta_temporal.h"
#include "tests/support/servicio_prueba.h"
#include "tests/support/ventana_grabadora.h"

namespace zenth {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t TAMANO_DISCO = 256 * 1024;
const std::string VIEJO = "la version vieja del archivo";

std::string digest_de(const std::string& contenido) {
    pruebas::CarpetaTemporal t;
    return *anticheat::calcular_hash_sha256(t.escribir("x", contenido));
}

std::vector<std::string> nombres_en(const fs::path& carpeta) {
    std::vector<std::string> nombres;
    for (const auto& e : fs::directory_iterator(carpeta)) nombres.push_back(e.path().filename().string());
    std::sort(nombres.begin(), nombres.end());
    return nombres;
}

class DiscoLleno : public ::testing::Test {
protected:
    void SetUp() override {
        anterior_ = fs::current_path();
        fs::current_path(base_.ruta());
        juego_ = base_ / "juego";
        fs::create_directory(juego_);
        const std::string opciones = "size=" + std::to_string(TAMANO_DISCO);
        if (::mount("tmpfs", juego_.c_str(), "tmpfs", 0, opciones.c_str()) != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
        montado_ = true;
    }
    void TearDown() override {
        if (montado_) ::umount2(juego_.c_str(), MNT_DETACH);
        fs::current_path(anterior_);
    }

    pruebas::ServicioPrueba web_;
    pruebas::CarpetaTemporal base_;
    pruebas::VentanaGrabadora ventana_;
    fs::path juego_;
    bool montado_ = false;
    fs::path anterior_;
};

TEST_F(DiscoLleno, LaDescargaQueNoCabeFallaSinTocarElArchivoNiDejarRestos) {
    const std::string exe = "MZ ejecutable";
    const std::string grande(4 * TAMANO_DISCO, 'G');  // never fits
    const std::string chico = "datos que si caben";
    std::ofstream(juego_ / "gta_sa.exe", std::ios::binary) << exe;
    fs::create_directory(juego_ / "models");
    std::ofstream(juego_ / "models" / "gta3.img", std::ios::binary) << VIEJO;

    // The big file first: the room its broken download took must be given back for the next one.
    web_->establecer_whitelist(json::array({
        {{"file_name", "gta_sa.exe"}, {"file_hash", digest_de(exe)}},
        {{"file_name", "models/gta3.img"}, {"file_hash", digest_de(grande)}},
        {{"file_name", "data/chico.dat"}, {"file_hash", digest_de(chico)}},
    }));
    web_->poner_archivo_actualizacion("models/gta3.img", grande);
    web_->poner_archivo_actualizacion("data/chico.dat", chico);

    LauncherAPI api(&ventana_, web_.opciones());
    const json r = api.reparar_carpeta_gta(texto_de_ruta(juego_));

    EXPECT_EQ(r, (json{{"success", true}, {"message", reparacion::mensaje_resumen(1, 0, 1)}}));
    EXPECT_EQ(pruebas::leer_archivo(juego_ / "models" / "gta3.img"), VIEJO);
    EXPECT_EQ(nombres_en(juego_ / "models"), std::vector<std::string>{"gta3.img"});
    EXPECT_EQ(pruebas::leer_archivo(juego_ / "data" / "chico.dat"), chico);
    EXPECT_EQ(nombres_en(juego_), (std::vector<std::string>{"data", "gta_sa.exe", "models", "zenth_token.bin"}));
    EXPECT_EQ(pruebas::leer_archivo(juego_ / "zenth_token.bin"), anticheat::TEXTO_SENUELO);
}

}  // namespace
}  // namespace zenth
