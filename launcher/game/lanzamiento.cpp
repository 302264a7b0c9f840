/*
 * Ties the launch steps to the platform layer, adding the SA-MP names and the console lines. The
 * environment obtained from entorno_cliente is meant to be passed on both to the name update and
 * to the start, so that the two act on the same system.
 */
#include "launcher/game/lanzamiento.h"

#include "launcher/consola.h"
#include "launcher/platform/cliente_juego.h"
#include "launcher/base/texto.h"

namespace zenth::juego {

// The local environment lasts for this one call, so anything noted in it is lost on return.
void actualizar_nombre_registro(const std::string& player_name) {
    plataforma::EntornoCliente propio;
    actualizar_nombre_registro(player_name, propio);
}

void actualizar_nombre_registro(const std::string& player_name, plataforma::EntornoCliente& entorno) {
    // A returned error text and a thrown exception end up in the same variable, so either gives
    // one printed line.
    std::optional<std::string> error;
    try {
        error = plataforma::escribir_texto_registro_cliente(entorno, CLAVE_REGISTRO_SAMP, VALOR_NOMBRE_JUGADOR,
                                                            player_name);
    } catch (const std::exception& e) {
        error = e.what();
    }
    if (error) imprimir("[ERROR] No se pudo actualizar el nombre en el registro: " + *error);
}

std::filesystem::path ruta_cliente(const std::string& gta_folder_path) {
    return ruta_utf8(gta_folder_path) / CLIENTE_SAMP;
}

plataforma::EntornoCliente entorno_cliente(const std::filesystem::path& cliente) {
    auto entorno = plataforma::entorno_cliente(cliente);
    if (entorno.mediante_wine && !entorno.wine.empty())
        imprimir("[LAUNCHER] Juego de Windows mediante Wine: " + texto_de_ruta(entorno.wine) +
                 " | prefijo: " + texto_de_ruta(entorno.prefijo));
    return entorno;
}

std::optional<std::string> iniciar_cliente(const std::filesystem::path& cliente, const std::string& direccion,
                                           const plataforma::EntornoCliente& entorno) {
    return plataforma::iniciar_cliente_juego(entorno, cliente, direccion);
}

}  // namespace zenth::juego
