#include "launcher/game/lanzamiento.h"

#include "launcher/consola.h"
#include "launcher/platform/proceso.h"
#include "launcher/platform/registro.h"
#include "launcher/texto.h"

namespace zenth::juego {

void actualizar_nombre_registro(const std::string& player_name) {
    std::optional<std::string> error;
    try {
        error = plataforma::escribir_texto_registro_usuario(CLAVE_REGISTRO_SAMP, VALOR_NOMBRE_JUGADOR, player_name);
    } catch (const std::exception& e) {
        error = e.what();
    }
    if (error) imprimir("[ERROR] No se pudo actualizar el nombre en el registro: " + *error);
}

std::filesystem::path ruta_cliente(const std::string& gta_folder_path) {
    return ruta_utf8(gta_folder_path) / CLIENTE_SAMP;
}

std::optional<std::string> iniciar_cliente(const std::filesystem::path& cliente, const std::string& direccion) {
    return plataforma::iniciar_proceso_independiente(cliente, direccion);
}

}  // namespace zenth::juego
