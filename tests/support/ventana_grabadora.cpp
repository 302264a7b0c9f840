#include "tests/support/ventana_grabadora.h"

#include <thread>

namespace zenth::pruebas {

std::optional<LlamadaUI> analizar_llamada(const std::string& script_entero) {
    // A call made only when the page defines the function is recorded as the call itself.
    std::string script = script_entero;
    const std::string guarda = "if (typeof ";
    if (script.rfind(guarda, 0) == 0) {
        const auto fin_nombre = script.find(' ', guarda.size());
        if (fin_nombre == std::string::npos) return std::nullopt;
        const std::string nombre = script.substr(guarda.size(), fin_nombre - guarda.size());
        const std::string condicion = guarda + nombre + " === \"function\") ";
        if (script.rfind(condicion + nombre + "(", 0) != 0) return std::nullopt;
        script = script.substr(condicion.size());
    }
    const auto abre = script.find('(');
    const auto cierra = script.rfind(')');
    if (abre == std::string::npos || cierra == std::string::npos || cierra < abre) return std::nullopt;
    LlamadaUI l;
    l.funcion = script.substr(0, abre);
    try {
        l.argumentos = nlohmann::json::parse("[" + script.substr(abre + 1, cierra - abre - 1) + "]");
    } catch (...) {
        return std::nullopt;
    }
    return l;
}

void VentanaGrabadora::evaluar_script(const std::string& script, AlTerminar al_terminar) {
    std::optional<std::string> error;
    {
        std::lock_guard lock(mutex_);
        scripts_.push_back(script);
        error = error_;
    }
    // Called after the lock is released, so that the callback may use this window again without a
    // deadlock.
    if (al_terminar) al_terminar(error);
}

std::vector<std::string> VentanaGrabadora::scripts() const {
    std::lock_guard lock(mutex_);
    return scripts_;
}

std::vector<LlamadaUI> VentanaGrabadora::llamadas() const {
    std::vector<LlamadaUI> r;
    for (const auto& s : scripts()) {
        // A script that does not parse keeps its place in the order, whole and without arguments.
        if (auto l = analizar_llamada(s)) r.push_back(*l);
        else r.push_back({s, nlohmann::json::array()});
    }
    return r;
}

std::vector<LlamadaUI> VentanaGrabadora::llamadas_a(const std::string& funcion) const {
    std::vector<LlamadaUI> r;
    for (auto& l : llamadas())
        if (l.funcion == funcion) r.push_back(l);
    return r;
}

// Counts the scripts held now, so limpiar starts the count again from zero.
bool VentanaGrabadora::esperar_scripts(size_t n, std::chrono::milliseconds limite) const {
    const auto fin = std::chrono::steady_clock::now() + limite;
    while (std::chrono::steady_clock::now() < fin) {
        {
            std::lock_guard lock(mutex_);
            if (scripts_.size() >= n) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

void VentanaGrabadora::limpiar() {
    std::lock_guard lock(mutex_);
    // error_ stays as it is; only fallar_con changes it.
    scripts_.clear();
}

void VentanaGrabadora::fallar_con(std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    error_ = std::move(error);
}

}  // namespace zenth::pruebas
