/*
 * Checks a player's name with the web service and reports the outcome to the page. The page-facing
 * call clears the old error and leaves the check to the other method, which stores the name before
 * sending it with the device's id.
 */
#include "launcher/consola.h"
#include "launcher/api/launcher_api.h"
#include "launcher/base/texto.h"
#include "launcher/web/cliente_web.h"
#include "launcher/web/verificacion.h"

namespace zenth {

std::pair<bool, std::string> LauncherAPI::verificar_jugador_registrado(const std::string& nombre) {
    // Every non-blank name is adopted and saved, even an unchanged one.
    if (!en_blanco(nombre)) {
        player_name.escribir(recortar(nombre));
        try {
            guardar_configuracion();
        } catch (...) {
            // A failed save changes nothing for the verification.
        }
    }
    try {
        const std::string hwid =
            web::obtener_hwid_dispositivo(opciones_.comando_hwid, opciones_.limite_comando_hwid);
        // The stored name is sent, not the argument: " Ana " goes out trimmed, and a blank
        // argument checks the name already stored.
        return web::leer_verificacion(web::enviar_verificacion(opciones_, player_name.leer(), hwid));
    } catch (const std::exception& e) {
        imprimir(web::PREFIJO_ERROR_CONEXION + std::string(e.what()));
        return {false, web::MENSAJE_ERROR_CONEXION};
    }
}

json LauncherAPI::verificar_y_jugar(const std::string& nombre) {
    llamar_ui("ocultarMensajeError();");
    auto [registrado, mensaje] = verificar_jugador_registrado(nombre);
    // A failed connection also lands here, so the page shows its text the same way as a refusal's.
    if (!registrado) {
        llamar_funcion_ui("mostrarMensajeNoRegistrado", {std::string_view(mensaje)});
        return {{"success", false}, {"message", mensaje}};
    }
    return {{"success", true}, {"message", web::MENSAJE_VERIFICADO}};
}

}  // namespace zenth
