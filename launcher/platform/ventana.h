// The page shown in the main window, as the rest of the launcher sees it.
#pragma once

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
};

}  // namespace zenth::plataforma
