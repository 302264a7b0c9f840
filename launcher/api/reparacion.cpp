#include <exception>

#include "launcher/anticheat/reparacion.h"
#include "launcher/api/launcher_api.h"
#include "launcher/base/texto.h"
#include "launcher/registro_soporte.h"
#include "launcher/web/cliente_web.h"
#include "launcher/web/descargas.h"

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
        // Many downloads at once, each written beside its target and renamed over it only once
        // the whole body is in and its digest is right: a refused, broken or wrong transfer
        // leaves the old file as it was. The page follows the bytes; the support log the retries.
        web::AjustesDescargas ajustes;
        ajustes.despliegue = opciones().despliegue;
        ajustes.limite_estancamiento = opciones().limite_estancamiento_descarga;
        ajustes.escala_esperas = opciones().escala_esperas_descarga;
        ajustes.cancelar = &cerrando;
        ajustes.etiqueta = "[REPARACI\u00D3N]";
        ajustes.anotar = [](const std::string& linea) { anotar_en_registro_soporte(linea); };
        ajustes.al_progreso = [this](const web::ProgresoDescargas& p) { llamar_ui(web::script_progreso_descarga(p)); };
        web::MotorDescargas motor(std::move(ajustes));
        const std::string base = opciones().despliegue.WEB_BASE_URL + web::PREFIJO_DESCARGAS;
        acciones.encargar = [&motor, &base](std::string_view clave, const fs::path& destino, std::string_view esperado) {
            web::EncargoDescarga e;
            e.url = base + web::codificar_ruta(clave);
            e.destino = destino;
            e.nombre = std::string(clave);
            e.comprobar = [esperado = std::string(esperado)](const fs::path& temporal) -> std::optional<std::string> {
                if (descarga_coincide(temporal, esperado)) return std::nullopt;
                return "lo descargado no coincide con la whitelist";
            };
            return motor.encargar(std::move(e));
        };
        acciones.resultado = [&motor](std::size_t id, bool esperar) -> std::optional<ResultadoDescarga> {
            const auto fin = esperar ? std::optional<web::FinDescarga>(motor.esperar(id)) : motor.consultar(id);
            if (!fin) return std::nullopt;
            if (!fin->fallo) return ResultadoDescarga::colocada;
            switch (fin->fallo->tipo) {
                case web::TipoFallo::contenido_rechazado: return ResultadoDescarga::discordante;
                // Another program holds the file, or its folder refuses the write.
                case web::TipoFallo::archivo_local: return ResultadoDescarga::en_uso;
                default: return ResultadoDescarga::no_descargada;
            }
        };
        acciones.fin_descargas = [&motor] { motor.terminar(); };
        // What went where, for the player or an administrator who asks: the support log only, as the
        // repair prints nothing.
        acciones.anotar = [](const std::string& linea) { anotar_en_registro_soporte(linea); };
        const Contadores c = reparar_carpeta(carpeta, anticheat::construir_whitelist(*datos, false), acciones);
        return {{"success", true}, {"message", mensaje_resumen(c)}};
    } catch (const std::exception& e) {
        return {{"success", false}, {"message", std::string(e.what())}};
    } catch (...) {
        return {{"success", false}, {"message", "Error inesperado durante la reparación."}};
    }
}

}  // namespace zenth
