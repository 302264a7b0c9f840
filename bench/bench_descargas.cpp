// Times the launcher's folder repair, LauncherAPI::reparar_carpeta_gta as the page's button runs
// it, against a community service given by its address: whatever download code the repair has is
// what gets measured.
//
// Usage:
//   bench_descargas <service base URL> <CA bundle .pem> <game folder> <work folder>
//     The work folder takes the settings file the repair saves and the support log (logs/).
//     Output, one "key value" per line: total_s (the whole call: whitelist request, restore pass,
//     cleaning walk), pasada_s (the restore pass alone: from the first entry's progress step to
//     the cleaning step; total_s when the page saw no such steps), exito (1 when the repair
//     answered success), and mensaje (the summary, its line breaks as " / ").
#include <chrono>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>

#include "launcher/anticheat/reparacion.h"
#include "launcher/api/launcher_api.h"
#include "launcher/registro_soporte.h"

namespace {

namespace fs = std::filesystem;
using Reloj = std::chrono::steady_clock;

// The page, headless: only when the repair's progress steps reach it.
class VentanaCronometro : public zenth::plataforma::Ventana {
public:
    void evaluar_script(const std::string& script, AlTerminar al_terminar) override {
        const auto ahora = Reloj::now();
        if (script.rfind("actualizarProgreso(", 0) == 0) {
            std::lock_guard lock(mutex_);
            if (!primer_paso_) primer_paso_ = ahora;
            if (script.find(zenth::reparacion::TEXTO_LIMPIEZA) != std::string::npos) limpieza_ = ahora;
        }
        if (al_terminar) al_terminar(std::nullopt);
    }
    std::optional<Reloj::duration> pasada() const {
        std::lock_guard lock(mutex_);
        if (!primer_paso_ || !limpieza_) return std::nullopt;
        return *limpieza_ - *primer_paso_;
    }

private:
    mutable std::mutex mutex_;
    std::optional<Reloj::time_point> primer_paso_, limpieza_;
};

double segundos(Reloj::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "uso: bench_descargas <url base> <ca.pem> <carpeta del juego> <carpeta de trabajo>\n";
        return 2;
    }
    const fs::path carpeta = fs::absolute(argv[3]);
    const fs::path trabajo = fs::absolute(argv[4]);
    fs::create_directories(trabajo);
    // The repair saves the settings file in the working directory.
    fs::current_path(trabajo);
    zenth::activar_registro_soporte(trabajo / zenth::CARPETA_REGISTROS);

    zenth::OpcionesLauncher opciones;
    opciones.despliegue.WEB_BASE_URL = argv[1];
    opciones.despliegue.CA_CERTIFICADOS = fs::absolute(argv[2]).string();
    VentanaCronometro ventana;
    zenth::LauncherAPI api(&ventana, opciones);

    const auto inicio = Reloj::now();
    const zenth::json r = api.reparar_carpeta_gta(carpeta.string());
    const auto total = Reloj::now() - inicio;

    std::string mensaje = r.value("message", "");
    for (std::size_t p; (p = mensaje.find('\n')) != std::string::npos;) mensaje.replace(p, 1, " / ");
    std::cout << "total_s " << segundos(total) << "\n"
              << "pasada_s " << segundos(ventana.pasada().value_or(total)) << "\n"
              << "exito " << (r.value("success", false) ? 1 : 0) << "\n"
              << "mensaje " << mensaje << std::endl;
    return 0;
}
