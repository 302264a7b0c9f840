// A whitelisted file that cannot be read, made so in ways that hold even for root: its permissions
// taken away while the scanning threads have dropped root's power over file modes, a folder where
// the file should be, a FIFO that nobody writes (opening it for reading waits for a writer), and a
// link to an endless device. The scan and the monitor's cycle must report the file as modified,
// promptly, and go on living; the repair must fetch it again.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "launcher/anticheat/escaneo.h"
#include "launcher/anticheat/monitor.h"
#include "launcher/anticheat/politica.h"
#include "launcher/anticheat/reparacion.h"
#include "launcher/api/launcher_api.h"
#include "launcher/base/texto.h"
#include "tests/fiabilidad/en_hilo.h"
#include "tests/support/carpeta_temporal.h"
#include "tests/support/consola_capturada.h"
#include "tests/support/servicio_prueba.h"
#include "tests/support/sin_privilegios.h"
#include "tests/support/ventana_grabadora.h"

namespace zenth {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

enum class Forma { permisos, carpeta, fifo, dispositivo };

struct Caso {
    const char* nombre;
    Forma forma;
};
void PrintTo(const Caso& c, std::ostream* os) { *os << c.nombre; }

constexpr Caso CASOS[] = {
    {"sin permiso de lectura", Forma::permisos},
    {"una carpeta en su lugar", Forma::carpeta},
    {"una FIFO sin escritor", Forma::fifo},
    {"un enlace a /dev/zero", Forma::dispositivo},
};

const std::string CLAVE = "data/armas.dat";

class Ilegibles : public ::testing::TestWithParam<Caso> {
protected:
    void SetUp() override {
        anterior_ = fs::current_path();
        fs::current_path(base_.ruta());  // the settings file lands here
        web_->registrar_jugador("Ana");
        for (const char* nombre : {"gta_sa.exe", "samp.exe", "data/armas.dat", "models/coche.txd"}) {
            const auto ruta = juego_.escribir(nombre, std::string("contenido de ") + nombre);
            filas_.push_back({{"file_name", nombre}, {"file_hash", *anticheat::calcular_hash_sha256(ruta)}});
        }
        juego_.escribir("zenth_token.bin", anticheat::TEXTO_SENUELO);
        web_->establecer_whitelist(filas_);
        auto opciones = web_.opciones();
        opciones.pausa_por_entrada_escaneo = 0ms;
        api_ = std::make_unique<LauncherAPI>(&ventana_, opciones);
    }
    void TearDown() override {
        // A reader stuck on the FIFO gets its end of file here, so a failing case cannot leave a
        // thread hanging on this test's folder.
        const int fd = ::open((juego_ / CLAVE).c_str(), O_RDWR | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
        pruebas::esperar_hasta([&] { return api_->escaneos_en_curso() == 0; }, 10000);
        api_.reset();
        fs::current_path(anterior_);
    }

    void volver_ilegible(Forma forma) {
        const fs::path archivo = juego_ / CLAVE;
        if (forma == Forma::permisos) {
            ASSERT_EQ(::chmod(archivo.c_str(), 0), 0);
            return;
        }
        fs::remove(archivo);
        switch (forma) {
            case Forma::carpeta: fs::create_directory(archivo); break;
            case Forma::fifo: ASSERT_EQ(::mkfifo(archivo.c_str(), 0644), 0); break;
            case Forma::dispositivo: fs::create_symlink("/dev/zero", archivo); break;
            case Forma::permisos: break;
        }
    }

    // Runs the body with root's power over file modes dropped when the case needs it; threads the
    // body starts inherit that.
    void como_usuario(Forma forma, const std::function<void()>& cuerpo) {
        if (forma == Forma::permisos)
            pruebas::sin_privilegios_de_archivos(cuerpo);
        else
            cuerpo();
    }

    pruebas::ConsolaCapturada consola_;
    pruebas::ServicioPrueba web_;
    pruebas::CarpetaTemporal base_;
    pruebas::CarpetaTemporal juego_;
    pruebas::VentanaGrabadora ventana_;
    json filas_ = json::array();
    std::unique_ptr<LauncherAPI> api_;
    fs::path anterior_;
};

TEST_P(Ilegibles, ElEscaneoLoDaPorModificado) {
    volver_ilegible(GetParam().forma);
    como_usuario(GetParam().forma,
                 [&] { ASSERT_TRUE(api_->iniciar_escaneo_gta(texto_de_ruta(juego_.ruta()), "Ana")); });
    ASSERT_TRUE(pruebas::esperar_hasta([&] { return api_->escaneos_en_curso() == 0; }, 60000))
        << "the scan never ended";
    const auto llamadas = ventana_.llamadas();
    ASSERT_FALSE(llamadas.empty());
    EXPECT_EQ(llamadas.back().funcion, "mostrarArchivoBaneado");
    EXPECT_EQ(llamadas.back().argumentos,
              json::array({anticheat::TITULO_ERROR_INTEGRIDAD, "", anticheat::MENSAJE_MODIFICADOS}));
    EXPECT_FALSE(api_->escaneo_exitoso);
}

TEST_P(Ilegibles, ElCicloDelMonitorLoDaPorModificado) {
    volver_ilegible(GetParam().forma);
    const auto whitelist = anticheat::construir_whitelist(filas_, true);
    std::future<std::optional<std::string>> hallazgo;
    como_usuario(GetParam().forma, [&] {
        hallazgo = pruebas::en_hilo([&] { return anticheat::inspeccionar_carpeta_en_partida(juego_.ruta(), whitelist); });
    });
    ASSERT_EQ(hallazgo.wait_for(60s), std::future_status::ready) << "the cycle never ended";
    EXPECT_EQ(hallazgo.get(), "Modificación no autorizada en el archivo: " + CLAVE);
}

// The repair shares the digest: it must take the unreadable file for a changed one and download it
// again. A folder cannot be replaced by a file, so there the download counts as failed.
TEST_P(Ilegibles, LaReparacionLoDescargaDeNuevo) {
    volver_ilegible(GetParam().forma);
    web_->poner_archivo_actualizacion(CLAVE, "contenido de " + CLAVE);
    json r;
    como_usuario(GetParam().forma, [&] { r = api_->reparar_carpeta_gta(texto_de_ruta(juego_.ruta())); });
    if (GetParam().forma == Forma::carpeta) {
        EXPECT_EQ(r, (json{{"success", true}, {"message", reparacion::mensaje_resumen(0, 0, 1)}}));
        EXPECT_TRUE(fs::is_directory(juego_ / CLAVE));
    } else {
        EXPECT_EQ(r, (json{{"success", true}, {"message", reparacion::mensaje_resumen(1, 0, 0)}}));
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(juego_ / CLAVE)));
        EXPECT_EQ(pruebas::leer_archivo(juego_ / CLAVE), "contenido de " + CLAVE);
    }
}

INSTANTIATE_TEST_SUITE_P(Formas, Ilegibles, ::testing::ValuesIn(CASOS), [](const auto& info) {
    switch (info.param.forma) {
        case Forma::permisos: return std::string("Permisos");
        case Forma::carpeta: return std::string("Carpeta");
        case Forma::fifo: return std::string("Fifo");
        case Forma::dispositivo: return std::string("Dispositivo");
    }
    return std::string();
});

}  // namespace
}  // namespace zenth
