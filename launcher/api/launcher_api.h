// LauncherAPI: the one stateful object of the launcher and the operations the page calls.
//
// It holds the shared state; every operation is defined in this folder (configuracion.cpp,
// verificacion.cpp, escaneo.cpp, ...) and hands plain values (the deployment, paths, callbacks)
// to the subsystems below it, none of which knows this object. Shared state follows one rule:
// booleans are atomic, each of the two texts is read and written whole under its own guard,
// settings writes are serialised.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "launcher/despliegue.h"
#include "launcher/game/estado_servidor.h"
#include "launcher/base/llamada_ui.h"
#include "launcher/platform/ventana.h"
#include "launcher/web/cliente_web.h"

namespace zenth {

using json = nlohmann::json;

// A text shared between threads: every read sees a whole value.
class TextoCompartido {
public:
    explicit TextoCompartido(std::string inicial = {}) : valor_(std::move(inicial)) {}
    std::string leer() const {
        std::lock_guard lock(mutex_);
        return valor_;
    }
    void escribir(std::string nuevo) {
        std::lock_guard lock(mutex_);
        valor_ = std::move(nuevo);
    }

private:
    mutable std::mutex mutex_;
    std::string valor_;
};

// Everything a test may inject. Production uses the defaults. The web service's address and
// request bounds (despliegue, timeout_*, limite_estancamiento_descarga) come from web::OpcionesWeb.
struct OpcionesLauncher : web::OpcionesWeb {
    // --- settings -------------------------------------------------------------------------
    // Shows the native folder picker and returns the chosen folder, or nullopt when cancelled.
    // Empty: the platform's picker.
    std::function<std::optional<std::string>(const std::string& titulo)> selector_carpeta;

    // --- web ------------------------------------------------------------------------------
    // Command that prints a header line and then the machine's UUID; empty: the platform's own.
    std::vector<std::string> comando_hwid;
    // Bound on that command's run; past it the device identifier is "hwid_desconocido".
    std::chrono::milliseconds limite_comando_hwid{10000};
    // The pauses between a download's attempts (about 1, 2, 4, 8 s) are multiplied by this.
    double escala_esperas_descarga = 1.0;

    // --- anti-cheat -----------------------------------------------------------------------
    std::chrono::milliseconds pausa_por_entrada_escaneo{2};
    std::chrono::milliseconds periodo_monitor{3000};
    int ciclos_por_reverificacion = 10;

    // --- update ---------------------------------------------------------------------------
    // Full path of the running executable; empty: ask the platform.
    std::filesystem::path ejecutable;
    // Ends the process after the update script has started. Empty: end it at once, exit code 0.
    std::function<void()> al_terminar_actualizacion;
    // Runs right before the update script starts: the launcher lets go of its install's lock, so
    // that the new launcher the script starts takes it instead of counting as a second start.
    std::function<void()> al_ceder_instancia;

    // --- game server status ---------------------------------------------------------------
    // Monotonic clock of the status' rate limit; empty: the system's steady clock.
    std::function<std::chrono::steady_clock::time_point()> reloj_estado_servidor;
    // How long one exchange with the game server may take; the page's answer comes within 2 s.
    std::chrono::milliseconds limite_estado_servidor{1500};
};

class LauncherAPI {
public:
    explicit LauncherAPI(plataforma::Ventana* window = nullptr, OpcionesLauncher opciones = {});
    LauncherAPI(const LauncherAPI&) = delete;
    LauncherAPI& operator=(const LauncherAPI&) = delete;

    // --- settings (configuracion.cpp) ---------------------------------------------------------------
    std::string obtener_ruta_gta();
    void cargar_configuracion();
    void guardar_configuracion();
    json obtener_config_inicial();
    json seleccionar_carpeta_gta();

    // --- anti-cheat file policy (whitelist.cpp) ----------------------------------------------
    std::optional<std::string> calcular_hash_sha256(const std::string& ruta_archivo);
    std::optional<json> obtener_hashes_permitidos_db();

    // --- player verification (verificacion.cpp) -------------------------------------------------------
    std::pair<bool, std::string> verificar_jugador_registrado(const std::string& player_name = "");
    json verificar_y_jugar(const std::string& player_name = "");

    // --- scan (escaneo.cpp) ----------------------------------------------------------------
    bool iniciar_escaneo_gta(const std::string& gta_path, const std::string& player_name = "");
    void _proceso_escaneo_segundo_plano(const std::string& gta_path, const std::string& player_name,
                                        std::uint64_t generacion);
    // Scan threads still running; lets a test (or an orderly shutdown) wait for them.
    int escaneos_en_curso() const { return escaneos_en_curso_.load(); }

    // --- monitor (monitor.cpp) -------------------------------------------------------------
    // Counted in monitores_en_curso() while it runs.
    void bucle_monitoreo_activo();
    // The same loop for a caller that has already counted it (the launch, before its thread starts).
    void _bucle_monitoreo_ya_contado();
    void forzar_cierre_por_trampa(const std::string& mensaje);
    // Monitor loops running now. Nothing in the launcher waits on it; a test waits for 0 before
    // the object goes away under a detached monitor thread.
    int monitores_en_curso() const { return monitores_en_curso_.load(); }

    // --- repair (reparacion.cpp) --------------------------------------------------------------
    json reparar_carpeta_gta(const std::string& gta_path = "");

    // --- shell (launcher_api.cpp) ----------------------------------------------------------------
    json restaurar_archivos();

    // --- game launch (juego.cpp) --------------------------------------------------------------
    json lanzar_juego(const std::string& player_name = "");

    // --- music (musica.cpp) -------------------------------------------------------------------
    json toggle_musica();
    void pausar_musica_fondo();
    void reanudar_musica_fondo();

    // --- self-update (actualizacion.cpp) ------------------------------------------------------------
    json verificar_actualizacion_launcher();
    json actualizar_launcher_exe(const std::optional<std::string>& url_descarga);

    // --- game server status (estado_servidor.cpp) ------------------------------------------
    // {"en_linea": true, "nombre", "jugadores", "maximo", "modo", "idioma", "ping_ms"} or
    // {"en_linea": false}, within 2 s; at most one query per second leaves the launcher.
    json estado_servidor();

    // --- support log (registros.cpp) ------------------------------------------------------
    // Opens the support log's folder in the file manager: {"success"} and, on failure, "message".
    json abrir_carpeta_registros();

    // --- shell (launcher_api.cpp) ----------------------------------------------------------------
    [[noreturn]] void cerrar();
    [[noreturn]] void cerrar_app();

    // The one way the launcher calls the page: nothing without a window, every failure swallowed.
    // Any thread.
    void llamar_ui(const std::string& script);
    // llamar_ui(script_llamada(funcion, argumentos)).
    void llamar_funcion_ui(std::string_view funcion, std::initializer_list<ArgumentoUI> argumentos = {});

    const OpcionesLauncher& opciones() const { return opciones_; }

    // --- fields, in the order the constructor sets them -----------------------------------
    // Written once by start-up before the event loop; only read afterwards.
    plataforma::Ventana* _window = nullptr;
    TextoCompartido player_name{"Jugador"};
    TextoCompartido gta_folder_path{""};
    std::atomic<bool> monitoreando{false};
    std::atomic<bool> musica_silenciada_manualmente{false};
    std::atomic<bool> escaneo_exitoso{false};
    // Set once the window has closed: every download under way stops at once (the repair's and the
    // self-update's), instead of running on while the process lets go of the page's engine.
    std::atomic<bool> cerrando{false};

private:
    OpcionesLauncher opciones_;

    // --- settings -------------------------------------------------------------------------
    std::mutex mutex_guardado_;

    // --- music ----------------------------------------------------------------------------
    std::mutex mutex_toggle_;

    // --- scan -----------------------------------------------------------------------------
    // Each scan takes the next number; only the newest scan may set escaneo_exitoso. The lock
    // makes "still the newest?" and the write of the flag one step, for the reset and the success.
    std::atomic<std::uint64_t> generacion_escaneo_{0};
    std::mutex mutex_escaneo_;
    // Scan threads started and not yet finished with this object.
    std::atomic<int> escaneos_en_curso_{0};

    // --- monitor --------------------------------------------------------------------------
    std::atomic<int> monitores_en_curso_{0};

    // --- game server status ---------------------------------------------------------------
    juego::EstadoServidorCompartido estado_servidor_{opciones_.reloj_estado_servidor};
};

}  // namespace zenth
