/*
 * Builds the deployment settings in two layers, the compiled-in defaults and then the strings of
 * the JSON file, and holds the process-wide copy. Loading returns a value and leaves the shared
 * copy alone; it takes effect once it is handed to establecer_despliegue, and until then readers
 * get the defaults. A failure while reading or checking the file discards the whole file, so the
 * two layers mix only when every known key in it is acceptable.
 */
#include "launcher/despliegue.h"

#include <fstream>
#include <mutex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "despliegue_defecto.h"
#include "launcher/consola.h"
#include "launcher/base/texto.h"

namespace zenth {
namespace {

std::mutex g_mutex;
Despliegue g_despliegue = despliegue_por_defecto();

// Decimal 1-65535, without sign or leading zero.
bool es_puerto(const std::string& t) {
    // Five characters at most keep the std::stoul below in range: the largest text that reaches it
    // is "99999", which the final comparison refuses. The leading zero test also refuses "0"
    // itself.
    if (t.empty() || t.size() > 5 || t[0] == '0') return false;
    for (const char c : t)
        if (c < '0' || c > '9') return false;
    return std::stoul(t) <= 65535;
}

}  // namespace

Despliegue despliegue_por_defecto() {
    Despliegue d;
    d.WEB_BASE_URL = ZENTH_DEF_WEB_BASE_URL;
    d.LAUNCHER_KEY = ZENTH_DEF_LAUNCHER_KEY;
    d.SERVER_IP = ZENTH_DEF_SERVER_IP;
    d.CA_CERTIFICADOS = ZENTH_DEF_CA_CERTIFICADOS;
    d.CLAVE_PUBLICA_ACTUALIZACION = ZENTH_DEF_CLAVE_PUBLICA_ACTUALIZACION;
    return d;
}

Despliegue cargar_despliegue(const std::filesystem::path& base_dir) {
    Despliegue d = despliegue_por_defecto();
    const auto ruta = base_dir / ARCHIVO_DESPLIEGUE;
    std::error_code ec;
    if (!std::filesystem::exists(ruta, ec)) return d;

    // Parse into a copy so that a file that is only half right changes nothing.
    Despliegue leido = d;
    std::string problema;
    try {
        std::ifstream in(ruta, std::ios::binary);
        if (!in) throw std::runtime_error("no se puede abrir");
        std::ostringstream ss;
        ss << in.rdbuf();
        const auto j = nlohmann::json::parse(ss.str());
        if (!j.is_object()) throw std::runtime_error("no es un objeto JSON");
        // An absent key keeps the default already in leido, and keys not asked for below are
        // ignored. A key with another type, such as a port written as the number 7777 without
        // quotes, throws and so rejects the file.
        const auto texto = [&](const char* clave, std::string& destino) {
            if (!j.contains(clave)) return;
            if (!j[clave].is_string())
                throw std::runtime_error(std::string("\"") + clave + "\" no es un texto");
            destino = j[clave].get<std::string>();
        };
        texto("WEB_BASE_URL", leido.WEB_BASE_URL);
        texto("LAUNCHER_KEY", leido.LAUNCHER_KEY);
        texto("SERVER_IP", leido.SERVER_IP);
        texto("SERVER_PORT", leido.SERVER_PORT);
        // The port goes into the client's command line and the server query: only a number will do.
        if (!es_puerto(leido.SERVER_PORT)) throw std::runtime_error("\"SERVER_PORT\" no es un puerto válido");
        texto("CA_CERTIFICADOS", leido.CA_CERTIFICADOS);
        texto("CLAVE_PUBLICA_ACTUALIZACION", leido.CLAVE_PUBLICA_ACTUALIZACION);
    } catch (const nlohmann::json::parse_error&) {
        // The parser's message can quote the file's bytes, and the file holds the key.
        problema = "JSON mal formado";
    } catch (const std::exception& e) {
        problema = e.what();
    }
    // A non-empty problema is the only sign that parsing failed, so both handlers above must set
    // it.
    if (!problema.empty()) {
        imprimir("[ERROR] " + std::string(ARCHIVO_DESPLIEGUE) + " ignorado (" + problema +
                 "); se usan los valores de compilación.");
        return d;
    }
    while (!leido.WEB_BASE_URL.empty() && leido.WEB_BASE_URL.back() == '/') leido.WEB_BASE_URL.pop_back();
    // An empty path must stay empty, since joining it to base_dir would turn "use the system
    // store" into a folder name. With base_dir "/opt/z", "certs/../ca.pem" becomes
    // "/opt/z/ca.pem"; the normalisation works on the text alone, without looking at the disk.
    if (!leido.CA_CERTIFICADOS.empty()) {
        std::filesystem::path ca = ruta_utf8(leido.CA_CERTIFICADOS);
        if (ca.is_relative()) ca = base_dir / ca;
        leido.CA_CERTIFICADOS = texto_de_ruta(ca.lexically_normal());
    }
    return leido;
}

const Despliegue& despliegue() {
    std::lock_guard lock(g_mutex);
    return g_despliegue;
}

void establecer_despliegue(Despliegue d) {
    std::lock_guard lock(g_mutex);
    g_despliegue = std::move(d);
}

}  // namespace zenth
