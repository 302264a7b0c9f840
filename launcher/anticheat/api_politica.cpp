/*
 * Hashes a file for LauncherAPI after turning its UTF-8 text into a filesystem path; asking for
 * the permitted hashes throws NoImplementado.
 */
#include "launcher/anticheat/politica.h"
#include "launcher/launcher_api.h"
#include "launcher/texto.h"

namespace zenth {

std::optional<std::string> LauncherAPI::calcular_hash_sha256(const std::string& ruta_archivo) {
    return anticheat::calcular_hash_sha256(ruta_utf8(ruta_archivo));
}

std::optional<json> LauncherAPI::obtener_hashes_permitidos_db() {
    throw NoImplementado("obtener_hashes_permitidos_db");
}

}  // namespace zenth
