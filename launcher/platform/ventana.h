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

    // Before the process ends (a self-update, or the window closed): lets go of what the page's
    // engine shares with other programs (on Windows, WebView2's browser process and its data
    // folder) and waits, at most `limite`, until that is free, so that the next launcher does not
    // find it still in use. The page stops working. Called from a thread other than the UI thread
    // while the window is open, or from the UI thread once its event loop has ended. Nothing to do
    // by default.
    virtual void soltar_motor(std::chrono::milliseconds limite) { (void)limite; }
};

// How long the process waits, at most, for the window's engine to let go before it ends (WebView2's
// browser process takes a moment to end).
inline constexpr std::chrono::seconds LIMITE_SOLTAR_MOTOR{5};

}  // namespace zenth::plataforma
