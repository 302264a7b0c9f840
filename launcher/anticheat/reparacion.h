// Folder repair: bring the game folder back to what the whitelist describes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zenth::reparacion {

inline constexpr const char* MENSAJE_SIN_CARPETA =
    "Error: Por favor selecciona o verifica la ruta de la carpeta de GTA primero.";
inline constexpr const char* MENSAJE_SIN_WHITELIST = "Error al conectar con la base de datos de archivos.";
inline constexpr const char* TEXTO_LIMPIEZA = "Limpiando archivos no autorizados...";
inline constexpr const char* PREFIJO_PROGRESO = "Reparando: ";

// Whole percentage of entry i (from 1) out of total: i / total in double precision, times 100,
// fraction cut off. The order of the operations matters (29 / 100 * 100 is 28.999...).
std::int64_t porcentaje(std::size_t i, std::size_t total);

// The summary: three lines, and a fourth only when some download failed; LF between lines, none
// after the last.
std::string mensaje_resumen(std::int64_t restaurados, std::int64_t eliminados, std::int64_t fallos);

// The key's UTF-8 bytes with every byte other than ASCII letters, digits and "-._~/" written as
// "%XX" (upper-case hex). Case is kept.
std::string codificar_clave(std::string_view clave);

// Where an entry's file lives: the key's segments (either separator) joined below the game folder
// with the platform's separator. No value when the key would land outside the folder: absolute
// (a leading separator), naming a drive ("C:" in any segment, which Windows would also take as a
// new root), climbing above the folder with "..", or resolving to the folder itself.
std::optional<std::filesystem::path> ruta_local_confinada(const std::filesystem::path& carpeta,
                                                          std::string_view clave);

// True when the folder that would hold `ruta` really lies inside `carpeta` once links on the way
// are resolved, so that creating folders and writing the file cannot land outside it.
bool padre_dentro_de_carpeta(const std::filesystem::path& carpeta, const std::filesystem::path& ruta);

}  // namespace zenth::reparacion
