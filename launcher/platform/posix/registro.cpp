// The registry does not exist here. Its stand-in is the file "registro-hkcu.json" in the working
// directory (the launcher's base directory): one JSON object that maps key paths to objects of
// value names, for example {"Software\\SAMP": {"PlayerName": "Ana"}}. Like the registry, key paths
// and value names are matched without regard to letter case.
#include "launcher/platform/registro.h"

#include "launcher/platform/escritura_atomica.h"

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include <nlohmann/json.hpp>

namespace zenth::plataforma {
namespace {

constexpr const char* ARCHIVO_REGISTRO = "registro-hkcu.json";

std::mutex& mutex_registro() {
    static std::mutex m;
    return m;
}

bool iguales_sin_mayusculas(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto bajo = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (bajo(a[i]) != bajo(b[i])) return false;
    }
    return true;
}

// The member of `objeto` whose name matches `nombre`, or nullptr.
nlohmann::ordered_json* buscar(nlohmann::ordered_json& objeto, std::string_view nombre) {
    for (auto it = objeto.begin(); it != objeto.end(); ++it)
        if (iguales_sin_mayusculas(it.key(), nombre)) return &it.value();
    return nullptr;
}

struct ErrorRegistro : std::runtime_error {
    using std::runtime_error::runtime_error;
};

nlohmann::ordered_json leer_registro(const std::filesystem::path& ruta) {
    std::error_code ec;
    const auto estado = std::filesystem::status(ruta, ec);
    if (estado.type() == std::filesystem::file_type::not_found) return nlohmann::ordered_json::object();
    if (ec) throw ErrorRegistro(std::string(ARCHIVO_REGISTRO) + ": " + ec.message());

    std::ifstream in(ruta, std::ios::binary);
    std::ostringstream contenido;
    contenido << in.rdbuf();
    if (!in || in.bad()) throw ErrorRegistro(std::string(ARCHIVO_REGISTRO) + " no se puede leer");
    // A file that is not what it should be is left for a person to look at: rewriting it would
    // drop every value it holds.
    nlohmann::ordered_json raiz = nlohmann::ordered_json::parse(contenido.str(), nullptr, false);
    if (raiz.is_discarded() || !raiz.is_object())
        throw ErrorRegistro(std::string(ARCHIVO_REGISTRO) + " está dañado (no es un objeto JSON); no se modifica");
    return raiz;
}

}  // namespace

std::optional<std::string> escribir_texto_registro_usuario(std::string_view clave, std::string_view nombre,
                                                           std::string_view valor) {
    std::lock_guard lock(mutex_registro());
    try {
        const std::filesystem::path ruta = ARCHIVO_REGISTRO;
        auto raiz = leer_registro(ruta);

        auto* objeto_clave = buscar(raiz, clave);
        if (objeto_clave == nullptr) {
            raiz[std::string(clave)] = nlohmann::ordered_json::object();
            objeto_clave = &raiz[std::string(clave)];
        } else if (!objeto_clave->is_object()) {
            throw ErrorRegistro(std::string(ARCHIVO_REGISTRO) + " está dañado (la clave " + std::string(clave) +
                                " no es un objeto); no se modifica");
        }
        if (auto* existente = buscar(*objeto_clave, nombre)) *existente = std::string(valor);
        else (*objeto_clave)[std::string(nombre)] = std::string(valor);

        // Temp file and rename: a reader never sees half a file, and a crash leaves the old one whole.
        if (auto error = escribir_archivo_atomico(ruta, raiz.dump(2) + "\n"))
            return std::string(ARCHIVO_REGISTRO) + ": " + *error;
        return std::nullopt;
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
}

}  // namespace zenth::plataforma
