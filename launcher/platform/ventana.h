// The page shown in the main window, as the rest of the launcher sees it.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace zenth::plataforma {

class Ventana {
public:
    virtual ~Ventana() = default;

    // Has the page evaluate a script. Callable from any thread: the implementation hands the work
    // to the UI thread, the only one that touches the window. When given, al_terminar receives
    // nullopt on success or the failure's text (from whichever thread learns of it).
    using AlTerminar = std::function<void(std::optional<std::string> error)>;
    virtual void evaluar_script(const std::string& script, AlTerminar al_terminar = nullptr) = 0;

    // Before the process ends for a self-update: lets go of what the page's engine shares with
    // other programs (on Windows, WebView2's browser process and its data folder) and waits, at most
    // `limite`, until that is free, so that the new launcher does not find it still in use. The
    // page stops working. Called from a thread other than the UI thread. Nothing to do by default.
    virtual void soltar_motor(std::chrono::milliseconds limite) { (void)limite; }
};

}  // namespace zenth::plataforma
