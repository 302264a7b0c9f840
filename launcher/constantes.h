// Launcher-wide constants. Deployment settings live in despliegue.h; the anti-cheat sets in
// anticheat/politica.h.
#pragma once

namespace zenth {

inline constexpr int PORT = 8080;
inline constexpr const char* CONFIG_FILE = "launcher-config.json";
inline constexpr const char* CONFIG_LEGADO = "config.json";
inline constexpr const char* VERSION_LAUNCHER = "1.0.1";
inline constexpr const char* TITULO_VENTANA = "Zenth Roleplay - Launcher Oficial V.1.0.1";
inline constexpr int ANCHO_VENTANA = 1024;
inline constexpr int ALTO_VENTANA = 680;
inline constexpr const char* CARPETA_BACKUP = "backup_original";
inline constexpr const char* ERROR_LOG = "error_log.txt";

}  // namespace zenth
