/*
 * Forwards registry writes and client launches directly to the general platform functions, since
 * the environment is default-constructed and ignored here.
 */
#include "launcher/platform/cliente_juego.h"

#include "launcher/platform/proceso.h"
#include "launcher/platform/registro.h"

namespace zenth::plataforma {

// The client's own system: nothing stands between the launcher and it.
EntornoCliente entorno_cliente(const std::filesystem::path&) { return {}; }

// The unnamed environment parameter has no effect; any error text from the registry function
// reaches the caller unchanged.
std::optional<std::string> escribir_texto_registro_cliente(EntornoCliente&, std::string_view clave,
                                                           std::string_view nombre, std::string_view valor) {
    return escribir_texto_registro_usuario(clave, nombre, valor);
}

// The argument is passed on as received, without quoting here.
std::optional<std::string> iniciar_cliente_juego(const EntornoCliente&, const std::filesystem::path& cliente,
                                                 const std::string& argumento) {
    return iniciar_proceso_independiente(cliente, argumento);
}

}  // namespace zenth::plataforma
