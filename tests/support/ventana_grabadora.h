// A stand-in for the main window that records every script the launcher sends to the page.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "launcher/platform/ventana.h"

namespace zenth::pruebas {

struct LlamadaUI {
    std::string funcion;   // "actualizarProgreso"; the whole script when it is no plain call
    nlohmann::json argumentos = nlohmann::json::array();
    bool operator==(const LlamadaUI&) const = default;
};

// Parses "f(a, b, ...);" with JSON arguments, also behind the guard
// 'if (typeof f === "function") ' that calls a function only a newer page has.
std::optional<LlamadaUI> analizar_llamada(const std::string& script);

class VentanaGrabadora : public plataforma::Ventana {
public:
    void evaluar_script(const std::string& script, AlTerminar al_terminar = nullptr) override;

    std::vector<std::string> scripts() const;
    std::vector<LlamadaUI> llamadas() const;
    // Calls to one page function only.
    std::vector<LlamadaUI> llamadas_a(const std::string& funcion) const;
    // Bounded wait until at least n scripts have arrived.
    bool esperar_scripts(size_t n, std::chrono::milliseconds limite = std::chrono::seconds(20)) const;
    void limpiar();

    // When set, every evaluation fails with this text (reported through al_terminar).
    void fallar_con(std::optional<std::string> error);

private:
    mutable std::mutex mutex_;
    std::vector<std::string> scripts_;
    std::optional<std::string> error_;
};

}  // namespace zenth::pruebas
