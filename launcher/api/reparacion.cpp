#include <exception>

#include "launcher/anticheat/reparacion.h"
#include "launcher/api/launcher_api.h"
#include "launcher/base/texto.h"
#include "launcher/registro_soporte.h"
#include "launcher/web/cliente_web.h"

namespace zenth {

json LauncherAPI::reparar_carpeta_gta(const std::string& gta_path) {
    namespace fs = std::filesystem;
    using namespace reparacion;
    try {
        std::error_code ec;
        if (!gta_path.empty() && fs::exists(ruta_utf8(gta_path), ec)) {
            gta_folder_path.escribir(gta_path);
            guardar_configuracion();
        }
        const std::string carpeta_texto = gta_folder_path.leer();
        const fs::path carpeta = ruta_utf8(carpeta_texto);
        // The cleaning walk deletes whatever the whitelist does not name: pointed at a folder that
        // is not a game folder (a home folder, a drive's root) it would empty it.
        if (carpeta_texto.empty() || !fs::exists(carpeta, ec) || !parece_carpeta_gta(carpeta))
            return {{"success", false}, {"message", MENSAJE_SIN_CARPETA}};

        const auto datos = obtener_hashes_permitidos_db();
        if (anticheat::whitelist_no_obtenida(datos))
            return {{"success", false}, {"message", MENSAJE_SIN_WHITELIST}};

        AccionesReparacion acciones;
        acciones.progreso = [this](int porcentaje, const std::string& texto, std::size_t i, std::size_t total) {
            llamar_funcion_ui("actualizarProgreso",
                              {std::int64_t{porcentaje}, std::string_view(texto), std::int64_t{0},
                               static_cast<std::int64_t>(i), static_cast<std::int64_t>(total)});
        };
        // The client writes beside the target and renames over it only once the whole body is
        // in and its digest is right: a refused, broken or wrong transfer leaves the old file as
        // it was.
        acciones.descargar = [this](std::string_view clave, const fs::path& destino, std::string_view esperado) {
            const auto r = web::descargar_archivo(
                opciones(), clave, destino, [esperado](const fs::path& temporal) -> std::optional<std::string> {
                    if (descarga_coincide(temporal, esperado)) return std::nullopt;
                    return "lo descargado no coincide con la whitelist";
                });
            if (r) return ResultadoDescarga::colocada;
            return r.fallo().tipo == web::TipoFallo::contenido_rechazado ? ResultadoDescarga::discordante
                                                                          : ResultadoDescarga::fallida;
        };
        // What went where, for the player or an administrator who asks: the support log only, as the
        // repair prints nothing.
        acciones.anotar = [](const std::string& linea) { anotar_en_registro_soporte(linea); };
        const Contadores c = reparar_carpeta(carpeta, anticheat::construir_whitelist(*datos, false), acciones);
        return {{"success", true},
                {"message", mensaje_resumen(c.restaurados, c.eliminados, c.fallos, c.discordantes)}};
    } catch (const std::exception& e) {
        return {{"success", false}, {"message", std::string(e.what())}};
    } catch (...) {
        return {{"success", false}, {"message", "Error inesperado durante la reparación."}};
    }
}

}  // namespace zenth
