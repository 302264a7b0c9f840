/*
 * Fetches the hash whitelist from the web service and hashes single files given by UTF-8 path. A
 * fetch returns the service's data, or nullopt after a console line that tells a failed request
 * from a refusal.
 */
#include "launcher/anticheat/politica.h"
#include "launcher/consola.h"
#include "launcher/api/launcher_api.h"
#include "launcher/base/texto.h"
#include "launcher/web/cliente_web.h"

namespace zenth {
namespace {

// The service's `message` for the rejection line: a text as written, any other value as JSON.
std::string mensaje_de(const json& respuesta) {
    const auto it = respuesta.find("message");
    if (it == respuesta.end()) return "(sin mensaje)";
    // Calling get on a number would throw, and the caller's catch would then print a network error
    // instead of the refusal; dump turns 403 into "403".
    return it->is_string() ? it->get<std::string>() : it->dump();
}

}  // namespace

std::optional<std::string> LauncherAPI::calcular_hash_sha256(const std::string& ruta_archivo) {
    return anticheat::calcular_hash_sha256(ruta_utf8(ruta_archivo));
}

std::optional<json> LauncherAPI::obtener_hashes_permitidos_db() {
    try {
        auto respuesta = web::pedir_whitelist(opciones_);
        if (!respuesta) {
            imprimir("[ERROR DE RED] No se pudo conectar con la API de whitelist: " + respuesta.fallo().descripcion);
            return std::nullopt;
        }
        json& cuerpo = respuesta.valor();  // always an object: the client refuses anything else
        if (web::campo_verdadero(cuerpo, "success")) {
            const auto datos = cuerpo.find("data");
            // Success without "data" gives an empty array, which callers can tell from the nullopt
            // of a failed fetch.
            return datos == cuerpo.end() ? json::array() : std::move(*datos);
        }
        imprimir("[ERROR API] El servidor web rechazó la whitelist: " + mensaje_de(cuerpo));
        return std::nullopt;
    } catch (const std::exception& e) {
        imprimir(std::string("[ERROR DE RED] No se pudo conectar con la API de whitelist: ") + e.what());
        return std::nullopt;
    }
}

}  // namespace zenth
