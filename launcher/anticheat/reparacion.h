// Folder repair: bring the game folder back to what the whitelist describes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zenth {
class LauncherAPI;
}

namespace zenth::reparacion {

inline constexpr const char* MENSAJE_SIN_CARPETA =
    "Error: Por favor selecciona o verifica la ruta de la carpeta de GTA primero.";
inline constexpr const char* MENSAJE_SIN_WHITELIST =
    "Error al conectar con la base de datos de archivos.";
inline constexpr const char* TEXTO_LIMPIEZA = "Limpiando archivos no autorizados...";
inline constexpr const char* PREFIJO_PROGRESO = "Reparando: ";

// The summary: three lines, then one only when some download failed and one only when some
// download was refused for a digest that differs from the whitelist's; LF between lines, none
// after the last.
std::string mensaje_resumen(std::int64_t restaurados, std::int64_t eliminados, std::int64_t fallos,
                            std::int64_t discordantes = 0);

// The key with its dot segments resolved and empty segments dropped, "/" between segments (either
// separator counts in the key). No value when the key would land outside the game folder:
// absolute (a leading separator), naming a drive ("C:" in any segment, which Windows would also
// take as a new root), climbing above the folder with "..", or resolving to the folder itself.
std::optional<std::string> clave_confinada(std::string_view clave);

// True when the folder that would hold `ruta` really lies inside `carpeta` once links on the way
// are resolved, so that creating folders and writing the file cannot land outside it.
bool padre_dentro_de_carpeta(const std::filesystem::path& carpeta,
                             const std::filesystem::path& ruta);

// True when the folder holds gta_sa.exe or samp.exe (in any letter case). The repair refuses any
// other folder before touching it.
bool parece_carpeta_gta(const std::filesystem::path& carpeta);

// The whole repair for the page: adopt the folder, fetch the whitelist, restore missing or changed
// files in map order, delete every file that is neither exempt nor whitelisted, rewrite the decoy,
// and answer with the result record. Progress goes to the page through api.
nlohmann::json reparar_carpeta(LauncherAPI& api, const std::string& gta_path);

}  // namespace zenth::reparacion
