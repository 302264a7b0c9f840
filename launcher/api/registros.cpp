#include "launcher/api/launcher_api.h"
#include "launcher/platform/explorador.h"
#include "launcher/registro_soporte.h"

namespace zenth {

json LauncherAPI::abrir_carpeta_registros() {
    namespace fs = std::filesystem;
    // Without a log in use (a test's object), the folder it would have: relative names resolve in
    // the base directory.
    fs::path carpeta = carpeta_registro_soporte();
    std::error_code ec;
    if (carpeta.empty()) carpeta = fs::absolute(CARPETA_REGISTROS, ec);
    // The file manager shows the folder even before the first line has made it.
    fs::create_directories(carpeta, ec);
    if (ec) return {{"success", false}, {"message", "No se pudo crear la carpeta de registros: " + ec.message()}};
    if (const auto error = plataforma::abrir_carpeta_en_explorador(carpeta))
        return {{"success", false}, {"message", "No se pudo abrir la carpeta de registros: " + *error}};
    return {{"success", true}};
}

}  // namespace zenth
