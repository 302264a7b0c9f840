// The swap script when the swap cannot happen, run for real by the platform's interpreter: a
// download that has gone (an antivirus's quarantine) and an executable that stays in use. The
// script must end, leave the old launcher in place and running, and say why in "error_log.txt";
// programs planted in the launcher's folder under system names never run.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "launcher/constantes.h"
#include "launcher/platform/script_actualizacion.h"
#include "launcher/base/texto.h"
#include "launcher/update/actualizacion.h"
#include "launcher/update/script.h"
#include "tests/support/carpeta_temporal.h"
#include "tests/support/consola_capturada.h"
#include "tests/support/juego_falso.h"

namespace zenth {
namespace {

namespace fs = std::filesystem;
using pruebas::CarpetaTemporal;

// Spaces, "%", accents a Western OEM page holds, and cmd's special characters.
constexpr const char* CARPETA = "Zenth 100% Acci\xC3\xB3n (x86) & ^caret";

bool es_lotes() { return plataforma::forma_script_actualizacion() == plataforma::FormaScript::Lotes; }

// What "error_log.txt" says, without the line end cmd's echo adds.
std::string motivo_escrito(const fs::path& carpeta) {
    std::string texto = pruebas::leer_archivo(carpeta / ERROR_LOG);
    while (!texto.empty() && (texto.back() == '\n' || texto.back() == '\r')) texto.pop_back();
    return texto;
}

class ScriptSinSalida : public ::testing::Test {
protected:
    void SetUp() override {
        carpeta_ = tmp_ / ruta_utf8(CARPETA);
        exe_ = pruebas::instalar_juego_falso(carpeta_, "zenth-launcher.exe");
        nuevo_ = exe_;
        nuevo_ += ".update";
        original_ = pruebas::leer_archivo(exe_);
        // Stand-ins for system programs, where cmd and CreateProcess look first: the folder of the
        // launcher and the script (also the working directory). Either one running leaves a mark.
        cmd_plantado_ = pruebas::instalar_juego_falso(carpeta_, "cmd.exe");
        std::ofstream(carpeta_ / "timeout.bat", std::ios::binary)
            << "@echo plantado> \"" << texto_de_ruta(carpeta_ / "plantado.txt") << "\"\r\n";
    }

    // Writes the platform's script with `intentos` tries and starts it.
    void iniciar(int intentos) {
        script_ = actualizacion::ruta_script_actualizacion(exe_);
        const auto bytes = actualizacion::contenido_script_actualizacion(exe_, script_, intentos);
        ASSERT_TRUE(bytes.has_value());
        std::ofstream(script_, std::ios::binary) << *bytes;
        ASSERT_EQ(plataforma::iniciar_script_actualizacion(script_), std::nullopt);
    }

    // Waits until the script has deleted itself and a launcher other than `salvo` runs; its pid.
    pid_t esperar_arranque(pid_t salvo) {
        pid_t arrancado = 0;
        const bool listo = pruebas::esperar_hasta(
            [&] {
                for (const auto& registro : pruebas::registros_juego_falso(exe_))
                    if (registro.pid != salvo) arrancado = registro.pid;
                return arrancado != 0 && !fs::exists(script_);
            },
            60000);
        if (arrancado != 0) limpieza_.agregar(arrancado);
        EXPECT_TRUE(listo) << "the script ended, started a launcher and deleted itself";
        return arrancado;
    }

    void nada_plantado_corrio() {
        EXPECT_FALSE(fs::exists(carpeta_ / "plantado.txt")) << "timeout.bat of the folder ran";
        EXPECT_TRUE(pruebas::registros_juego_falso(cmd_plantado_).empty()) << "cmd.exe of the folder ran";
    }

    CarpetaTemporal tmp_;
    fs::path carpeta_, exe_, nuevo_, cmd_plantado_, script_;
    std::string original_;
    pruebas::PidsATerminar limpieza_;
};

TEST_F(ScriptSinSalida, SinDescargaArrancaElAnteriorYDejaElMotivo) {
    ASSERT_FALSE(fs::exists(nuevo_));
    iniciar(actualizacion::INTENTOS_ACTUALIZACION);
    // At once, not after a minute of tries: a download that has gone does not come back.
    const pid_t arrancado = esperar_arranque(0);
    ASSERT_NE(arrancado, 0);
    EXPECT_TRUE(pruebas::proceso_vivo(arrancado));
    EXPECT_EQ(pruebas::leer_archivo(exe_), original_) << "the old launcher stays in place";
    EXPECT_EQ(motivo_escrito(carpeta_), actualizacion::motivo_descarga_perdida());
    nada_plantado_corrio();
}

TEST_F(ScriptSinSalida, ElEjecutableSiempreOcupadoSeDejaTrasLosIntentos) {
    // The move fails on every try: on Windows the old launcher keeps running and holds its
    // executable; on POSIX, where a running executable can be replaced, a folder in the download's
    // place cannot be moved over a file.
    std::unique_ptr<pruebas::JuegoFalso> anterior;
    pid_t pid_anterior = 0;
    if (es_lotes()) {
        std::ofstream(nuevo_, std::ios::binary) << "zenth: nueva version";
        anterior = std::make_unique<pruebas::JuegoFalso>(exe_);
        pid_anterior = anterior->pid();
    } else {
        fs::create_directories(nuevo_ / "dentro");
    }
    iniciar(2);
    const pid_t arrancado = esperar_arranque(pid_anterior);
    ASSERT_NE(arrancado, 0);
    EXPECT_EQ(pruebas::leer_archivo(exe_), original_) << "the old launcher stays in place";
    EXPECT_TRUE(fs::exists(nuevo_)) << "the download is left for the next try";
    EXPECT_EQ(motivo_escrito(carpeta_), actualizacion::motivo_ejecutable_ocupado(2));
    // The one wait between the two tries ran the system's program, never the folder's timeout.bat.
    nada_plantado_corrio();
}

}  // namespace
}  // namespace zenth
