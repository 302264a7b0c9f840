#include "launcher/platform/hilo.h"
#include "launcher/arranque.h"

#include <condition_variable>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "launcher/audio/musica.h"
#include "launcher/consola.h"
#include "launcher/despliegue.h"
#include "launcher/informes_fallo.h"
#include "launcher/api/launcher_api.h"
#include "launcher/platform/aviso.h"
#include "launcher/platform/informe_fallo.h"
#include "launcher/platform/instancia_unica.h"
#include "launcher/platform/ocultar_carpeta.h"
#include "launcher/platform/ruta_ejecutable.h"
#include "launcher/platform/terminal.h"
#include "launcher/platform/terminar.h"
#include "launcher/platform/ventana_nativa.h"
#include "launcher/bridge/despacho.h"
#include "launcher/bridge/pagina.h"
#include "launcher/registro_soporte.h"
#include "launcher/servidor_local.h"
#include "launcher/base/texto.h"
#include "launcher/update/actualizacion.h"

namespace zenth {
namespace fs = std::filesystem;

namespace {

// How long start-up waits, at most, for the server thread to have changed the working directory
// and bound its port. Both are a few system calls; the bound only keeps a broken thread start from
// hanging.
constexpr std::chrono::seconds LIMITE_CAMBIO_DIRECTORIO{5};

// Shown in the window when the local server could not start at all.
constexpr const char* PAGINA_SIN_SERVIDOR =
    "data:text/html;charset=utf-8,%3C!DOCTYPE%20html%3E%3Ctitle%3EZenth%20Roleplay%3C%2Ftitle%3E"
    "%3Cp%3ENo%20se%20pudo%20iniciar%20el%20servidor%20local%20del%20launcher.%3C%2Fp%3E";

// How long a second start of the same install may take to reach the running launcher, or to find
// that the one holding the lock is ending (a self-update's old launcher, a window just closed).
constexpr std::chrono::seconds LIMITE_INSTANCIA{3};

// One-shot signal from the server thread to start-up.
class Aviso {
public:
    void dar() {
        {
            std::lock_guard lock(mutex_);
            dado_ = true;
        }
        cv_.notify_all();
    }
    bool esperar(std::chrono::milliseconds limite) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, limite, [this] { return dado_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool dado_ = false;
};

// The port the server thread ended up with, handed to start-up once.
class PuertoEnlazado {
public:
    void dar(int puerto) {
        {
            std::lock_guard lock(mutex_);
            puerto_ = puerto;
        }
        cv_.notify_all();
    }
    // nullopt when the thread never said.
    std::optional<int> esperar(std::chrono::milliseconds limite) {
        std::unique_lock lock(mutex_);
        if (!cv_.wait_for(lock, limite, [this] { return puerto_.has_value(); })) return std::nullopt;
        return puerto_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::optional<int> puerto_;
};

}  // namespace

std::string direccion_pagina(int puerto) {
    return "http://127.0.0.1:" + std::to_string(puerto) + RUTA_PAGINA;
}

ResultadoEspera esperar_servidor(const std::function<bool()>& sondear,
                                 const std::function<void(std::chrono::milliseconds)>& pausar) {
    ResultadoEspera r;
    // Whole milliseconds: adding 0.2 s twenty-five times in floating point would fall short of 5.0
    // and allow a 26th probe.
    std::chrono::milliseconds tiempo_esperado{0};
    while (tiempo_esperado < LIMITE_ESPERA) {
        ++r.sondeos;
        if (sondear()) {
            r.lista = true;
            break;
        }
        pausar(PAUSA_TRAS_FALLO);
        tiempo_esperado += PAUSA_TRAS_FALLO;
    }
    return r;
}

void ocultar_carpeta_backup(const fs::path& ruta_carpeta, const Ocultador& ocultador) {
    try {
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(ruta_carpeta, ec))) return;
        const auto error = ocultador ? ocultador(ruta_carpeta) : plataforma::ocultar_carpeta(ruta_carpeta);
        if (error) imprimir("[INFO] No se pudo ocultar la carpeta de respaldo: " + *error);
    } catch (const std::exception& e) {
        imprimir(std::string("[INFO] No se pudo ocultar la carpeta de respaldo: ") + e.what());
    }
}

void avisar_motor_no_disponible(const std::string& texto, const Avisador& avisar) {
    imprimir("[ERROR] " + texto);
    try {
        if (avisar)
            avisar(TITULO_VENTANA, texto);
        else
            plataforma::mostrar_aviso_error(TITULO_VENTANA, texto);
    } catch (...) {
        // The console line has been written; the box is a courtesy.
    }
}

plataforma::VentanaNativa* crear_ventana_principal(plataforma::OpcionesVentana opciones, const Avisador& avisar) {
    try {
        // Never destroyed, like LauncherAPI: late answers from bridge threads find it closed,
        // not freed.
        return new plataforma::VentanaNativa(std::move(opciones));
    } catch (const plataforma::MotorNoDisponible& e) {
        avisar_motor_no_disponible(e.what(), avisar);
    } catch (const std::exception& e) {
        imprimir_error(std::string("[ERROR] No se pudo crear la ventana: ") + e.what());
    }
    return nullptr;
}

int arrancar_launcher() {
    // The launcher is a windowed program: its console lines go to the console it was started
    // from, if any, besides the support log.
    plataforma::usar_consola_del_padre();

    // 1. The executable's own folder, wherever the player started it from. Found before anything
    // else, so that the support log there receives every console line, the audio device's too.
    const fs::path ejecutable = plataforma::ruta_ejecutable();
    std::error_code ec_cwd;
    const fs::path BASE_DIR = ejecutable.empty() ? fs::current_path(ec_cwd) : ejecutable.parent_path();
    const std::string base_dir = texto_de_ruta(BASE_DIR);

    // One launcher per install. Before anything else that shows or writes: a second start only
    // brings the running launcher's window to the front and leaves, without a window, music, log
    // line on disk or any other file touched.
    auto toma = plataforma::tomar_instancia_unica(BASE_DIR, LIMITE_INSTANCIA);
    if (toma.resultado == plataforma::TomaInstancia::Resultado::OtraEnMarcha) {
        imprimir("[LANZADOR] El launcher ya está abierto: se muestra su ventana.");
        plataforma::terminar_proceso_ya(0);
    }
    // Lives as long as the process; the system lets go of it when the process ends.
    plataforma::InstanciaUnica* instancia = toma.instancia.release();
    // Right after another launcher of this install: one that was closing, or the self-update's.
    const bool tras_relevo = actualizacion::tomar_marca_relevo(BASE_DIR) || toma.tras_relevo;

    activar_registro_soporte(BASE_DIR / CARPETA_REGISTROS);
    // Next, so a crash anywhere after this leaves a report, and on the main thread, whose stack
    // the crash handler's own stack serves.
    iniciar_informes_fallo(BASE_DIR / CARPETA_REGISTROS, VERSION_LAUNCHER);
    if (toma.resultado == plataforma::TomaInstancia::Resultado::Fallo)
        imprimir("[INFO] No se pudo comprobar si el launcher ya estaba abierto: " + toma.motivo);

    // Loading: the audio device opens before start-up proper.
    audio::abrir_dispositivo_audio();

    // Deployment settings next to the executable, in place before anything reads them.
    establecer_despliegue(cargar_despliegue(BASE_DIR));
    ocultar_en_registro_soporte(despliegue().LAUNCHER_KEY);

    // 2.
    ocultar_carpeta_backup(BASE_DIR / CARPETA_BACKUP);

    // 3. The server thread changes the working directory first and says so; start-up holds the
    // construction of LauncherAPI (which reads relative names) until then.
    // It binds PORT when it can and a free loopback port of its own when it cannot; the probe, the
    // window and the bridge's origin all follow the port it got.
    auto directorio_cambiado = std::make_shared<Aviso>();
    auto puerto_enlazado = std::make_shared<PuertoEnlazado>();
    plataforma::lanzar_hilo_independiente([base_dir, directorio_cambiado, puerto_enlazado] {
        iniciar_servidor_local(
            base_dir, PORT, [directorio_cambiado] { directorio_cambiado->dar(); },
            [puerto_enlazado](int puerto) { puerto_enlazado->dar(puerto); });
    });

    // 4.
    imprimir("[LANZADOR] Esperando al servidor local...");

    // 5. and 6. Whatever the outcome, start-up goes on. Without a server of its own (not even a
    // free port could be had) the window says so instead of opening some other program's page.
    const int puerto = puerto_enlazado->esperar(LIMITE_CAMBIO_DIRECTORIO).value_or(0);
    const std::string direccion = puerto != 0 ? direccion_pagina(puerto) : PAGINA_SIN_SERVIDOR;
    esperar_servidor([puerto] { return puerto != 0 && pagina_responde(puerto, RUTA_PAGINA, TIEMPO_POR_SONDEO); },
                     [](std::chrono::milliseconds pausa) { std::this_thread::sleep_for(pausa); });

    // 7.
    audio::reproducir_musica_nativa(base_dir);

    if (!directorio_cambiado->esperar(LIMITE_CAMBIO_DIRECTORIO)) {
        // The server thread never got going: make the change here so relative names still
        // resolve next to the executable.
        std::error_code ec;
        fs::current_path(BASE_DIR, ec);
    }

    // 8. Lives until the process ends: bridge threads, scans and monitors may still be using it
    // while the process exits.
    OpcionesLauncher opciones_api;
    if (instancia != nullptr) opciones_api.al_ceder_instancia = [instancia] { instancia->soltar(); };
    auto* api = new LauncherAPI(nullptr, std::move(opciones_api));

    // 9.
    plataforma::OpcionesVentana opciones;
    opciones.titulo = TITULO_VENTANA;
    opciones.direccion = direccion;
    opciones.ancho = ANCHO_VENTANA;
    opciones.alto = ALTO_VENTANA;
    opciones.redimensionable = true;
    opciones.maximizada = true;
    opciones.script_inicial =
        script_puente(operaciones_publicas(), plataforma::VentanaNativa::expresion_envio(CANAL_PUENTE));
    opciones.canal = CANAL_PUENTE;
    opciones.tras_relevo = tras_relevo;
    // Only the launcher's own server's origin reaches the bridge; without a server of its own, none.
    opciones.origen_permitido = puerto != 0 ? origen_url(direccion) : std::string();
    opciones.al_mensaje = [api](plataforma::Ventana& ventana, const std::string& mensaje) {
        atender_mensaje_pagina(
            mensaje, [api](const std::string& op, const json& args) { return despachar(*api, op, args); },
            ventana);
    };
    plataforma::VentanaNativa* ventana = crear_ventana_principal(std::move(opciones));
    if (ventana == nullptr) return 1;
    // The engine is up: the crash handlers go back above any of its own.
    plataforma::reafirmar_informe_fallo();

    // 10.
    api->_window = ventana;
    if (instancia != nullptr) instancia->al_pedir_frente([ventana] { ventana->traer_al_frente(); });

    // 11. The page engine lost for good while the window was open (it closed itself): the player
    // is told, as when it could not be had at start-up, and the process ends the same way.
    try {
        ventana->ejecutar_bucle();
    } catch (const plataforma::MotorNoDisponible& e) {
        if (instancia != nullptr) instancia->soltar();
        audio::detener_musica_nativa();
        avisar_motor_no_disponible(e.what(), {});
        plataforma::terminar_proceso_ya(1);
    }

    // 12. The process ends here, the way cerrar ends it. Scans, repairs, monitors and downloads run
    // on detached threads that nothing can interrupt mid-call, and a normal exit would run the
    // libraries' exit-time clean-up (OpenSSL, cpp-httplib, SDL, the iostreams) under them: a
    // thread that was hashing or mid-handshake then touches freed state. Ending at once leaves
    // nothing half-written on disk, since the settings and every download reach their place by a
    // rename of a complete temporary file.
    // The window is already gone for the player, but its engine may still be letting go of what
    // the next launcher's needs (WebView2's browser exits after its view closed): the process waits
    // for it, bounded, as a self-update does. It keeps the lock meanwhile: a start in those seconds
    // waits for this one to end (LIMITE_INSTANCIA) and is then taken for a hand-over.
    api->cerrando = true;
    audio::detener_musica_nativa();
    ventana->soltar_motor(plataforma::LIMITE_SOLTAR_MOTOR);
    // A start from now on is a start of its own, not a second one.
    if (instancia != nullptr) instancia->soltar();
    plataforma::terminar_proceso_ya(0);
}

}  // namespace zenth
