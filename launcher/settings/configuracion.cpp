#include "launcher/settings/configuracion.h"

#include <filesystem>
#include <vector>

#include <nlohmann/json.hpp>

#include "launcher/base/llamada_ui.h"
#include "launcher/base/texto.h"

namespace zenth::configuracion {
namespace {

std::optional<std::string> miembro_texto(const nlohmann::json& objeto, const char* nombre) {
    const auto it = objeto.find(nombre);
    if (it == objeto.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

std::string cadena_json_ascii(std::string_view texto) { return literal_json_ascii(texto); }

std::string serializar_configuracion(std::string_view player_name, std::string_view gta_path) {
    return "{\r\n    \"PlayerName\": " + cadena_json_ascii(player_name) + ",\r\n    \"GtaPath\": " +
           cadena_json_ascii(gta_path) + "\r\n}";
}

std::optional<ConfiguracionLeida> analizar_configuracion(std::string_view bytes) {
    // The JSON reader would skip a byte-order mark on its own; the settings file never has one,
    // so a file that starts with it is not ours.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return std::nullopt;
    if (!es_utf8_valido(bytes)) return std::nullopt;
    const auto documento = nlohmann::json::parse(bytes, nullptr, /*allow_exceptions=*/false);
    if (!documento.is_object()) return std::nullopt;  // also the discarded (invalid) value
    ConfiguracionLeida leida;
    leida.player_name = miembro_texto(documento, "PlayerName").value_or(NOMBRE_POR_DEFECTO);
    leida.gta_path = miembro_texto(documento, "GtaPath");
    return leida;
}

std::string analizar_configuracion_legada(std::string_view texto) {
    const auto documento = nlohmann::json::parse(texto, nullptr, /*allow_exceptions=*/false);
    if (!documento.is_object()) return {};
    return miembro_texto(documento, "gta_path").value_or("");
}

std::string normalizar_ruta(std::string_view ruta, plataforma::EstiloRuta estilo) {
    const bool windows = estilo == plataforma::EstiloRuta::windows;
    const char sep = windows ? '\\' : '/';
    auto es_sep = [&](char c) { return c == '/' || (windows && c == '\\'); };

    std::string prefijo;  // "C:" or the "\\" of a network path
    size_t i = 0;
    if (windows && ruta.size() >= 2 && ruta[1] == ':' &&
        ((ruta[0] >= 'A' && ruta[0] <= 'Z') || (ruta[0] >= 'a' && ruta[0] <= 'z'))) {
        prefijo = ruta.substr(0, 2);
        i = 2;
    } else if (windows && ruta.size() >= 3 && es_sep(ruta[0]) && es_sep(ruta[1]) && !es_sep(ruta[2])) {
        // Only a real server name makes a network path: "\\." and "\\.." name no server, and
        // keeping their "\\" would leave a prefix with nothing after it once the dots are dropped.
        size_t fin = 2;
        while (fin < ruta.size() && !es_sep(ruta[fin])) ++fin;
        const auto servidor = ruta.substr(2, fin - 2);
        if (servidor != "." && servidor != "..") {
            prefijo = "\\\\";
            i = 2;
        }
    }
    // A network path's server and share are its root: ".." never climbs above them.
    const bool unc = prefijo == "\\\\";
    const bool raiz = unc || (i < ruta.size() && es_sep(ruta[i]));

    std::vector<std::string_view> componentes;
    size_t fijos = 0;  // components that ".." may not remove (server and share)
    while (i < ruta.size()) {
        while (i < ruta.size() && es_sep(ruta[i])) ++i;
        const size_t inicio = i;
        while (i < ruta.size() && !es_sep(ruta[i])) ++i;
        const auto componente = ruta.substr(inicio, i - inicio);
        if (componente.empty() || componente == ".") continue;
        if (unc && componentes.size() < 2 && fijos == componentes.size()) {
            componentes.push_back(componente);
            fijos = componentes.size();
            continue;
        }
        if (componente == "..") {
            if (componentes.size() > fijos && componentes.back() != "..") {
                componentes.pop_back();
                continue;
            }
            if (raiz) continue;  // nothing above a root
        }
        componentes.push_back(componente);
    }

    std::string out = prefijo;
    if (raiz && !unc) out += sep;
    for (size_t k = 0; k < componentes.size(); ++k) {
        if (k > 0) out += sep;
        out += componentes[k];
    }
    if (out.empty()) out = ".";
    return out;
}

bool es_carpeta_gta_valida(const std::string& ruta) {
    if (ruta.empty()) return false;
    try {
        const auto carpeta = ruta_utf8(ruta);
        std::error_code ec;
        return std::filesystem::exists(carpeta / "gta_sa.exe", ec) &&
               std::filesystem::exists(carpeta / "samp.exe", ec);
    } catch (...) {
        return false;
    }
}

}  // namespace zenth::configuracion
