// The game's client is a Windows program. On Windows it runs by itself and reads the current
// user's registry. Elsewhere it runs through Wine, in a Wine prefix whose registry it reads; a
// client file that is not a Windows program (a native stand-in for the game) runs directly and its
// registry values go where escribir_texto_registro_usuario (registro.h) puts them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zenth::plataforma {

struct EntornoCliente {
    // The client is started through Wine.
    bool mediante_wine = false;
    // The Wine program and the prefix; `wine` is empty when no usable Wine was found, and then
    // `error` says why and how to get one.
    std::filesystem::path wine;
    std::filesystem::path prefijo;
    std::string error;
    // Set by escribir_texto_registro_cliente when Wine could not start in the prefix at all (a
    // damaged prefix, or one of another architecture): the start then fails with this text rather
    // than leave a game that never comes up.
    std::string prefijo_inservible;
};

// Decided at every launch from the client file, its path and this process's environment, never
// from anything the web service sends.
EntornoCliente entorno_cliente(const std::filesystem::path& cliente);

// escribir_texto_registro_usuario, in the registry that the client reads.
std::optional<std::string> escribir_texto_registro_cliente(EntornoCliente& entorno, std::string_view clave,
                                                           std::string_view nombre, std::string_view valor);

// iniciar_proceso_independiente for the client, through Wine when it runs there.
std::optional<std::string> iniciar_cliente_juego(const EntornoCliente& entorno, const std::filesystem::path& cliente,
                                                 const std::string& argumento);

}  // namespace zenth::plataforma
