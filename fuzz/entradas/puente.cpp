#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>

#include "fuzz/comun.h"
#include "launcher/api/launcher_api.h"
#include "launcher/bridge/despacho.h"
#include "launcher/bridge/pagina.h"

namespace zenth::fuzz {

namespace {

constexpr std::string_view O = "puente";

// Operations that change nothing outside the object (the folder picker is the injected one, which
// always cancels). Every other operation is decoded but not run: a fuzzer must not start scans,
// games or downloads, nor end the process.
const std::set<std::string> SIN_EFECTOS = {"restaurar_archivos", "obtener_config_inicial", "obtener_ruta_gta",
                                           "seleccionar_carpeta_gta"};

class VentanaFuzz : public plataforma::Ventana {
public:
    void evaluar_script(const std::string& script, AlTerminar al_terminar) override {
        {
            std::lock_guard lock(mutex_);
            scripts_.push_back(script);
        }
        cv_.notify_all();
        if (al_terminar) al_terminar(std::nullopt);
    }
    // Waits for the n-th answer; nullopt after the bound.
    std::optional<std::string> esperar(std::size_t n, std::chrono::seconds limite) {
        std::unique_lock lock(mutex_);
        if (!cv_.wait_for(lock, limite, [&] { return scripts_.size() >= n; })) return std::nullopt;
        return scripts_[n - 1];
    }
    std::size_t cuenta() {
        std::lock_guard lock(mutex_);
        return scripts_.size();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::string> scripts_;
};

struct Entorno {
    Entorno() : api(nullptr, opciones()) {}
    static OpcionesLauncher opciones() {
        OpcionesLauncher o;
        o.selector_carpeta = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
        o.despliegue.WEB_BASE_URL = "https://127.0.0.1:1";
        return o;
    }
    LauncherAPI api;
    VentanaFuzz ventana;
    Despachador despachador = [this](const std::string& op, const json& args) -> json {
        const auto valores = decodificar_argumentos(op, args);
        ZENTH_EXIGIR(O, valores.size() >= args.size(), op);
        if (SIN_EFECTOS.count(op)) return despachar(api, op, args);
        json eco = json::array();
        for (const auto& v : valores) eco.push_back(v ? json(*v) : json(nullptr));
        return eco;
    };
};

}  // namespace

int puente(const std::uint8_t* datos, std::size_t tamano) {
    // Kept for the life of the process: answers may still be on their way when an input ends.
    static Entorno* entorno = new Entorno();
    const std::string mensaje(como_texto(datos, tamano));
    const std::size_t antes = entorno->ventana.cuenta();
    atender_mensaje_pagina(mensaje, entorno->despachador, entorno->ventana);

    const json m = json::parse(mensaje, nullptr, false);
    const bool contestable = m.is_object() && m.contains("id") && m["id"].is_number_integer();
    if (!contestable) {
        ZENTH_EXIGIR(O, entorno->ventana.cuenta() == antes, visible(mensaje));
        return 0;
    }
    // Exactly one answer, to that id, that the page can run.
    const auto script = entorno->ventana.esperar(antes + 1, std::chrono::seconds(20));
    ZENTH_EXIGIR(O, script.has_value(), "no answer to " + visible(mensaje));
    const std::string inicio = "window.__zenth_responder(" + std::to_string(m["id"].get<std::int64_t>()) + ", ";
    ZENTH_EXIGIR(O, script->rfind(inicio, 0) == 0, visible(*script));
    ZENTH_EXIGIR(O, script->size() > inicio.size() + 2 && script->substr(script->size() - 2) == ");",
                 visible(*script));
    std::string resto = script->substr(inicio.size(), script->size() - inicio.size() - 2);
    const bool exito = resto.rfind("true, ", 0) == 0;
    ZENTH_EXIGIR(O, exito || resto.rfind("false, ", 0) == 0, visible(*script));
    resto = resto.substr(exito ? 6 : 7);
    for (const char c : resto) ZENTH_EXIGIR(O, static_cast<unsigned char>(c) < 0x80, visible(*script));
    const json valor = json::parse(resto, nullptr, false);
    ZENTH_EXIGIR(O, !valor.is_discarded(), visible(*script));
    if (!exito) ZENTH_EXIGIR(O, valor.is_string(), visible(*script));
    // A private name never gets through.
    const auto op = m.find("op");
    if (op != m.end() && op->is_string() && !op->get<std::string>().empty() && op->get<std::string>()[0] == '_')
        ZENTH_EXIGIR(O, !exito, visible(*script));
    return 0;
}

}  // namespace zenth::fuzz
