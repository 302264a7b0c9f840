#include "launcher/launcher_api.h"

namespace zenth {

std::optional<std::string> LauncherAPI::calcular_hash_sha256(const std::string&) {
    throw NoImplementado("calcular_hash_sha256");
}
std::optional<json> LauncherAPI::obtener_hashes_permitidos_db() {
    throw NoImplementado("obtener_hashes_permitidos_db");
}

}  // namespace zenth
