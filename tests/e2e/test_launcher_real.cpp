// The real launcher from build/dist, copied to a folder of its own with a test page, started from
// another working directory under the test command's display. The page drives the bridge and
// reports to a small HTTP server in this process; the launcher must end with code 0 when the page
// calls cerrar.
#include <condition_variable>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "launcher/constantes.h"
#include "launcher/servidor_local.h"
#include "tests/support/carpeta_temporal.h"
#include "tests/support/consola_capturada.h"

namespace zenth {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using pruebas::CarpetaTemporal;

// A child process started in a given working directory, its output sent to files. Killed and
// reaped by its pid if the test leaves it running.
class Proceso {
public:
    Proceso(const fs::path& ejecutable, const fs::path& directorio, const fs::path& salida, const fs::path& errores) {
        // Everything the child needs is prepared before fork: after it, only system calls.
        const std::string exe = ejecutable.string(), dir = directorio.string(), out = salida.string(),
                          err = errores.string();
        pid_ = fork();
        if (pid_ == 0) {
            if (chdir(dir.c_str()) != 0) _exit(126);
            const int fo = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int fe = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fo < 0 || fe < 0) _exit(126);
            dup2(fo, STDOUT_FILENO);
            dup2(fe, STDERR_FILENO);
            execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~Proceso() {
        if (pid_ > 0 && !codigo_) {
            kill(pid_, SIGKILL);
            int estado = 0;
            waitpid(pid_, &estado, 0);
        }
    }
    pid_t pid() const { return pid_; }

    // The exit code once the process has ended, polling up to limite; nullopt if it has not
    // ended, or ended by a signal (then -signal).
    std::optional<int> esperar_fin(std::chrono::milliseconds limite) {
        pruebas::esperar_hasta(
            [&] {
                int estado = 0;
                if (waitpid(pid_, &estado, WNOHANG) != pid_) return false;
                codigo_ = WIFEXITED(estado) ? WEXITSTATUS(estado) : -WTERMSIG(estado);
                return true;
            },
            static_cast<int>(limite.count()));
        return codigo_;
    }

private:
    pid_t pid_ = -1;
    std::optional<int> codigo_;
};

// Where the page reports. It also holds the page's last step (cerrar) until the test allows it.
class Receptor {
public:
    Receptor() {
        servidor_.Post("/resultado", [this](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard lock(mutex_);
                informes_.push_back(req.body);
            }
            cv_.notify_all();
            res.set_content("ok", "text/plain");
        });
        servidor_.Get("/permiso-cerrar", [this](const httplib::Request&, httplib::Response& res) {
            std::unique_lock lock(mutex_);
            cv_.wait_for(lock, 30s, [this] { return permiso_; });
            res.set_content("ok", "text/plain");
        });
        puerto_ = servidor_.bind_to_any_port("127.0.0.1");
        hilo_ = std::thread([this] { servidor_.listen_after_bind(); });
        httplib::Client cliente("127.0.0.1", puerto_);
        pruebas::esperar_hasta([&] { return static_cast<bool>(cliente.Get("/")); }, 10000);
    }
    ~Receptor() {
        permitir_cierre();
        servidor_.stop();
        hilo_.join();
    }
    int puerto() const { return puerto_; }

    std::optional<std::string> esperar_informe(std::chrono::seconds limite) {
        std::unique_lock lock(mutex_);
        if (!cv_.wait_for(lock, limite, [this] { return !informes_.empty(); })) return std::nullopt;
        return informes_.front();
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
    int puerto_ = 0;
    std::thread hilo_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::string> informes_;
    bool permiso_ = false;
};

constexpr const char* PAGINA = R"(<!DOCTYPE html>
<html lang="es"><head><meta charset="utf-8"><title>prueba</title><script>
  const temprano = typeof window.launcher === 'object' && typeof window.launcher.cerrar === 'function';
  const RECEPTOR = 'http://127.0.0.1:@PUERTO@';
  const enviar = (ruta, datos) => fetch(RECEPTOR + ruta, {
    method: 'POST', mode: 'no-cors', headers: { 'Content-Type': 'text/plain' }, body: JSON.stringify(datos) });
  const resultado = p => p.then(v => ({ ok: true, valor: v }),
                                e => ({ ok: false, error: e instanceof Error ? e.message : 'no es Error' }));
  (async () => {
    const r = { temprano };
    r.restaurar = await resultado(launcher.restaurar_archivos());
    r.desconocida = await resultado(launcher.operacion_inexistente());
    r.tipo = await resultado(launcher.calcular_hash_sha256(42));
    r.privada = await resultado(launcher._proceso_escaneo_segundo_plano('a', 'b'));
    r.solapadas = await Promise.all([resultado(launcher.restaurar_archivos()),
                                     resultado(launcher.restaurar_archivos())]);
    r.marca = await (await fetch('/marca.txt')).text();
    await enviar('/resultado', r);
    await fetch(RECEPTOR + '/permiso-cerrar', { mode: 'no-cors' });
    launcher.cerrar();
  })().catch(e => enviar('/resultado', { fallo: String(e) }));
</script></head><body><h1>Prueba del launcher</h1></body></html>
)";

bool puerto_libre(int puerto) {
    CarpetaTemporal vacia;
    ServidorLocal prueba(vacia.ruta());
    return !prueba.enlazar(puerto);
}

TEST(LauncherReal, LaPaginaUsaElPuenteYCerrarTerminaConCodigo0) {
    const fs::path original = fs::path(ZENTH_DIST_DIR) / "zenth-launcher";
    ASSERT_TRUE(fs::exists(original)) << original;
    // Another launcher may still hold the port for a moment.
    ASSERT_TRUE(pruebas::esperar_hasta([] { return puerto_libre(PORT); }, 60000)) << "port 8080 stays busy";

    Receptor receptor;
    CarpetaTemporal carpeta;  // the launcher's own folder
    CarpetaTemporal inicio;   // where it is started from
    CarpetaTemporal registros;
    fs::copy_file(original, carpeta / "zenth-launcher");
    std::string pagina = PAGINA;
    pagina.replace(pagina.find("@PUERTO@"), 8, std::to_string(receptor.puerto()));
    carpeta.escribir("UI/index.html", pagina);
    carpeta.escribir("marca.txt", "servido desde la carpeta del launcher");
    fs::create_directory(carpeta / "backup_original");
    chmod((carpeta / "backup_original").c_str(), 0555);

    Proceso launcher(carpeta / "zenth-launcher", inicio.ruta(), registros / "salida.txt", registros / "errores.txt");
    const auto informe = receptor.esperar_informe(90s);
    const auto errores = [&] { return pruebas::leer_archivo(registros / "errores.txt"); };
    ASSERT_TRUE(informe) << "the page never reported; stderr:\n" << errores();

    // The working directory is the launcher's folder, not the one it was started from.
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(launcher.pid()) + "/cwd"), fs::canonical(carpeta.ruta()));

    const json r = json::parse(*informe);
    ASSERT_FALSE(r.contains("fallo")) << r.dump();
    const json registro = {{"success", true}, {"message", "¡Proceso finalizado con éxito!"}};
    EXPECT_EQ(r["temprano"], true);
    EXPECT_EQ(r["restaurar"], (json{{"ok", true}, {"valor", registro}}));
    EXPECT_EQ(r["desconocida"]["ok"], false);
    EXPECT_NE(r["desconocida"]["error"].get<std::string>().find("operacion_inexistente"), std::string::npos)
        << r["desconocida"];
    EXPECT_EQ(r["tipo"]["ok"], false);
    EXPECT_NE(r["tipo"]["error"].get<std::string>().find("ruta_archivo"), std::string::npos) << r["tipo"];
    EXPECT_EQ(r["privada"]["ok"], false);
    EXPECT_EQ(r["solapadas"], json::array({{{"ok", true}, {"valor", registro}}, {{"ok", true}, {"valor", registro}}}));
    EXPECT_EQ(r["marca"], "servido desde la carpeta del launcher");

    receptor.permitir_cierre();
    EXPECT_EQ(launcher.esperar_fin(20s), 0) << "stderr:\n" << errores();

    const std::string salida = pruebas::leer_archivo(registros / "salida.txt");
    EXPECT_NE(salida.find("[LANZADOR] Esperando al servidor local...\n"), std::string::npos) << salida;
    struct stat st{};
    ASSERT_EQ(stat((carpeta / "backup_original").c_str(), &st), 0);
    EXPECT_NE(st.st_mode & S_IWUSR, 0u);
    char atributo[16] = {};
    EXPECT_EQ(getxattr((carpeta / "backup_original").c_str(), "user.DOSATTRIB", atributo, sizeof atributo), 3);
    EXPECT_STREQ(atributo, "0x2");
    EXPECT_TRUE(fs::is_empty(inicio.ruta()));
}

}  // namespace
}  // namespace zenth
