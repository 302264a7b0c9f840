#include <filesystem>
#include <fstream>
#include <sstream>

#include "launcher/constantes.h"
#include "launcher/api/launcher_api.h"
#include "launcher/platform/codigo_ansi.h"
#include "launcher/platform/escritura_atomica.h"
#include "launcher/platform/rutas.h"
#include "launcher/platform/selector_carpeta.h"
#include "launcher/settings/configuracion.h"

namespace zenth {
namespace {

// The whole file, or nullopt when it cannot be read. Both file names are relative: they resolve
// against the working directory, which start-up makes the base directory.
std::optional<std::string> leer_entero(const char* nombre) {
    std::ifstream in(nombre, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream contenido;
    contenido << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return contenido.str();
}

}  // namespace

std::string LauncherAPI::obtener_ruta_gta() {
    try {
        std::error_code ec;
        if (!std::filesystem::exists(CONFIG_LEGADO, ec)) return {};
        const auto bytes = leer_entero(CONFIG_LEGADO);
        if (!bytes) return {};
        return configuracion::analizar_configuracion_legada(plataforma::decodificar_ansi(*bytes));
    } catch (...) {
        return {};
    }
}

void LauncherAPI::cargar_configuracion() {
    try {
        std::error_code ec;
        if (std::filesystem::exists(CONFIG_FILE, ec)) {
            const auto bytes = leer_entero(CONFIG_FILE);
            // A file that is there but broken ends the load: it is not the player's settings, and
            // the legacy file must not overrule it either.
            if (!bytes) return;
            const auto leida = configuracion::analizar_configuracion(*bytes);
            if (!leida) return;
            player_name.escribir(leida->player_name);
            if (leida->gta_path) gta_folder_path.escribir(*leida->gta_path);
        }
        if (gta_folder_path.leer().empty()) gta_folder_path.escribir(obtener_ruta_gta());
    } catch (...) {
        // The constructor calls this: a load that goes wrong leaves what is there.
    }
}

void LauncherAPI::guardar_configuracion() {
    try {
        std::lock_guard lock(mutex_guardado_);
        const std::string bytes =
            configuracion::serializar_configuracion(player_name.leer(), gta_folder_path.leer());
        // The file is replaced whole, never rewritten in place: a crash or `cerrar` mid-save must
        // leave the previous record, not a truncated one.
        (void)plataforma::escribir_archivo_atomico(CONFIG_FILE, bytes);
    } catch (...) {
        // A failed save is swallowed: the fields stay the truth and the next save tries again.
    }
}

json LauncherAPI::obtener_config_inicial() {
    const std::string ruta = gta_folder_path.leer();
    return {{"playerName", player_name.leer()},
            {"gtaPath", ruta},
            {"pathValid", configuracion::es_carpeta_gta_valida(ruta)}};
}

json LauncherAPI::seleccionar_carpeta_gta() {
    try {
        const std::optional<std::string> elegida =
            opciones().selector_carpeta ? opciones().selector_carpeta(configuracion::TITULO_SELECTOR)
                                        : plataforma::seleccionar_carpeta(configuracion::TITULO_SELECTOR);
        if (!elegida || elegida->empty()) {
            return {{"success", false}, {"message", configuracion::MENSAJE_CANCELADA}};
        }
        const std::string ruta =
            configuracion::normalizar_ruta(*elegida, plataforma::estilo_ruta_nativo());
        if (!configuracion::es_carpeta_gta_valida(ruta)) {
            return {{"success", false}, {"message", configuracion::MENSAJE_FALTAN_EJECUTABLES}};
        }
        gta_folder_path.escribir(ruta);
        guardar_configuracion();
        return {{"success", true}, {"path", ruta}};
    } catch (const std::exception& e) {
        return {{"success", false}, {"message", e.what()}};
    } catch (...) {
        return {{"success", false}, {"message", "Error desconocido al seleccionar la carpeta"}};
    }
}

}  // namespace zenth
