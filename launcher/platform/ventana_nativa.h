// The main window: a native desktop window showing one web page, with a message channel from the
// page's scripts to the launcher. Nothing of the toolkit shows through this header.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "launcher/platform/ventana.h"

namespace zenth::plataforma {

// The engine that draws the page is not installed on this computer, or would not start. The text
// says, for the player, what is missing and where to get it.
struct MotorNoDisponible : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct OpcionesVentana {
    std::string titulo;
    std::string direccion;
    int ancho = 1024;
    int alto = 680;  // the size the window takes when the user restores it
    bool redimensionable = true;
    bool maximizada = true;

    // Injected into the top frame before any script of the page runs, on every load.
    std::string script_inicial;
    // Name of the channel the page posts text messages on (see VentanaNativa::expresion_envio); a
    // name a script can spell as an identifier.
    std::string canal;
    // Only pages of this origin ("http://127.0.0.1:8080") may send messages; others are ignored.
    std::string origen_permitido;
    // Receives each message on the UI thread. It must return quickly.
    std::function<void(Ventana& ventana, const std::string& mensaje)> al_mensaje;

    // This start follows another launcher's hand-over (a self-update, a lock whose holder just
    // ended): that one's page engine may still be letting go, and the window waits for it, bounded,
    // rather than take its refusal as final.
    bool tras_relevo = false;
};

class VentanaNativa final : public Ventana {
public:
    // Creates and shows the window and starts loading the address. Must run on the thread that
    // will run the event loop (the UI thread). Throws MotorNoDisponible when the page engine is
    // missing or fails to start, std::runtime_error for any other failure (no display, ...).
    explicit VentanaNativa(OpcionesVentana opciones);
    ~VentanaNativa() override;
    VentanaNativa(const VentanaNativa&) = delete;
    VentanaNativa& operator=(const VentanaNativa&) = delete;

    // The page's expression of the function that posts one text message on the channel `canal`:
    // the page sends with `<expresion>(mensaje)`. Each platform's web view has its own.
    static std::string expresion_envio(const std::string& canal);

    // Any thread. Once the window is gone the script is dropped and al_terminar hears why.
    void evaluar_script(const std::string& script, AlTerminar al_terminar = nullptr) override;
    void soltar_motor(std::chrono::milliseconds limite) override;

    // Like evaluar_script, and hands over the script's value as JSON text ("null" for undefined;
    // nullopt without an error when the value has no JSON form, such as a function or a Promise).
    using AlEvaluar = std::function<void(std::optional<std::string> valor_json, std::optional<std::string> error)>;
    void evaluar_con_resultado(const std::string& script, AlEvaluar al_evaluar);

    // Runs the event loop on the calling (UI) thread until the window is closed. Throws
    // MotorNoDisponible, with the player's text, when the window closed itself because its page
    // engine stopped and could not be started again.
    void ejecutar_bucle();

    // Closes the window as the user would; the event loop then returns. Any thread.
    void cerrar();

    // Brings the window to the front, restored if minimised. Any thread.
    void traer_al_frente();

    // What the window was given, as the toolkit reports it back. UI thread only.
    struct Estado {
        std::string titulo;
        std::string direccion;
        int ancho = 0;
        int alto = 0;
        bool redimensionable = false;
        bool maximizada_pedida = false;  // a bare X server without window manager may not grant it
    };
    Estado estado() const;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace zenth::plataforma
