// Port 8080 already held by another program when the launcher starts: the launcher's own server
// cannot bind, but start-up goes on, the window opens on whatever answers at that address, and the
// bridge still serves every call that needs nothing from the launcher's page.
#include <condition_variable>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "launcher/constantes.h"
#include "launcher/platform/socket_escucha.h"
#include "tests/support/carpeta_temporal.h"
#include "tests/support/consola_capturada.h"
#include "tests/support/proceso_hijo.h"

namespace zenth {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

// The other program: an HTTP server on 127.0.0.1:8080 whose page drives the launcher's bridge and
// reports back to it.
constexpr const char* PAGINA_AJENA = R"(<!DOCTYPE html>
<html lang="es"><head><meta charset="utf-8"><title>otro programa</title><script>
  const enviar = datos => fetch('/resultado', { method: 'POST', body: JSON.stringify(datos) });
  (async () => {
    const r = {};
    r.restaurar = await launcher.restaurar_archivos();
    r.config = await launcher.obtener_config_inicial();
    r.solapadas = await Promise.all([launcher.restaurar_archivos(), launcher.obtener_config_inicial()]);
    await enviar(r);
    await fetch('/permiso-cerrar');
    launcher.cerrar();
  })().catch(e => enviar({ fallo: String(e) }));
</script></head><body>ocupado</body></html>
)";

class ProgramaEnElPuerto {
public:
    ProgramaEnElPuerto() {
        // httplib's default options set SO_REUSEPORT alone, which cannot bind while the connections
        // of a launcher that just ended still sit in TIME_WAIT on the port (a minute on Linux).
        servidor_.set_socket_options([](socket_t s) { plataforma::preparar_socket_escucha(s); });
        servidor_.Get("/UI/index.html", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(PAGINA_AJENA, "text/html; charset=utf-8");
        });
        servidor_.Post("/resultado", [this](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard lock(mutex_);
                informe_ = req.body;
            }
            cv_.notify_all();
            res.set_content("ok", "text/plain");
        });
        servidor_.Get("/permiso-cerrar", [this](const httplib::Request&, httplib::Response& res) {
            std::unique_lock lock(mutex_);
            cv_.wait_for(lock, 30s, [this] { return permiso_; });
            res.set_content("ok", "text/plain");
        });
    }
    // Takes the port and serves; false while someone else holds it.
    bool enlazar() {
        if (!servidor_.bind_to_port("127.0.0.1", PORT)) return false;
        hilo_ = std::thread([this] { servidor_.listen_after_bind(); });
        return true;
    }
    ~ProgramaEnElPuerto() {
        permitir_cierre();
        servidor_.stop();
        if (hilo_.joinable()) hilo_.join();
    }
    std::optional<std::string> esperar_informe(std::chrono::seconds limite) {
        std::unique_lock lock(mutex_);
        if (!cv_.wait_for(lock, limite, [this] { return informe_.has_value(); })) return std::nullopt;
        return informe_;
    }
    void permitir_cierre() {
        {
            std::lock_guard lock(mutex_);
            permiso_ = true;
        }
        cv_.notify_all();
    }

private:
    httplib::Server servidor_;
    std::thread hilo_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::optional<std::string> informe_;
    bool permiso_ = false;
};

TEST(PuertoOcupado, ElLauncherAbreSuVentanaYAtiendeLasLlamadas) {
    const fs::path original = fs::path(ZENTH_DIST_DIR) / "zenth-launcher";
    ASSERT_TRUE(fs::exists(original)) << original;
    // Another launcher may still hold the port for a moment.
    ProgramaEnElPuerto otro;
    ASSERT_TRUE(pruebas::esperar_hasta([&] { return otro.enlazar(); }, 60000)) << "port 8080 stays busy";

    pruebas::CarpetaTemporal carpeta;
    pruebas::CarpetaTemporal registros;
    fs::copy_file(original, carpeta / "zenth-launcher");
    carpeta.escribir("UI/index.html", "<!DOCTYPE html><title>la del launcher</title>");
    pruebas::ProcesoHijo launcher({(carpeta / "zenth-launcher").string()}, carpeta.ruta(), registros / "salida.txt",
                                  registros / "errores.txt");
    const auto errores = [&] { return pruebas::leer_archivo(registros / "errores.txt"); };

    const auto informe = otro.esperar_informe(90s);
    ASSERT_TRUE(informe) << "the page never reported; stderr:\n" << errores();
    const json r = json::parse(*informe);
    ASSERT_FALSE(r.contains("fallo")) << r.dump();
    const json registro = {{"success", true}, {"message", "¡Proceso finalizado con éxito!"}};
    const json config = {{"playerName", "Jugador"}, {"gtaPath", ""}, {"pathValid", false}};
    EXPECT_EQ(r["restaurar"], registro);
    EXPECT_EQ(r["config"], config);
    EXPECT_EQ(r["solapadas"], json::array({registro, config}));
    EXPECT_NE(errores().find("[ERROR] No se pudo iniciar el servidor local: "), std::string::npos) << errores();

    otro.permitir_cierre();
    EXPECT_EQ(launcher.esperar_fin(20s), 0) << "stderr:\n" << errores();
    EXPECT_NE(pruebas::leer_archivo(registros / "salida.txt").find("[LANZADOR] Esperando al servidor local...\n"),
              std::string::npos);
}

}  // namespace
}  // namespace zenth
