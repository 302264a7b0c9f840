// Starting the SA-MP client: the pieces of the launch that do not need the LauncherAPI object.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "launcher/platform/cliente_juego.h"

namespace zenth::juego {

// Where the SA-MP client reads the player's name: HKEY_CURRENT_USER\Software\SAMP, PlayerName.
inline constexpr const char* CLAVE_REGISTRO_SAMP = "Software\\SAMP";
inline constexpr const char* VALOR_NOMBRE_JUGADOR = "PlayerName";

inline constexpr const char* CLIENTE_SAMP = "samp.exe";

// Writes the player's name where the SA-MP client reads it: the registry of the system the client
// runs on (`entorno`; without it the launcher's own). A failure is printed, never passed on: the
// client then starts with whatever name it held before. A Wine prefix found unusable on the way is
// noted in `entorno`.
void actualizar_nombre_registro(const std::string& player_name);
void actualizar_nombre_registro(const std::string& player_name, plataforma::EntornoCliente& entorno);

// The client's path: the game folder joined with samp.exe.
std::filesystem::path ruta_cliente(const std::string& gta_folder_path);

// How this launch runs the client (directly, or through which Wine and prefix), decided once so
// that the name and the start go to the same place. A client run through Wine is announced in one
// console line.
plataforma::EntornoCliente entorno_cliente(const std::filesystem::path& cliente);

// Starts the client with the server address as its one argument, in the launcher's working
// directory, without waiting for it. nullopt when it started, else the error text.
std::optional<std::string> iniciar_cliente(const std::filesystem::path& cliente, const std::string& direccion,
                                           const plataforma::EntornoCliente& entorno = {});

}  // namespace zenth::juego
