// Self-update: the version check and the replacement of the running executable.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "launcher/despliegue.h"
#include "launcher/update/script.h"

namespace zenth::actualizacion {

// Replaces the content of "error_log.txt" in the working directory with the text in the system's
// ANSI code page, no line end added. Throws std::runtime_error when the file cannot be written:
// the version check has no other place left to report to.
void escribir_error_log(std::string_view texto);

// The version request and its decision. Every failure of the request or of the answer gives
// hay_actualizacion false and is written to "error_log.txt" (which may throw, see above).
nlohmann::json verificar_version(const Despliegue& despliegue, std::chrono::milliseconds timeout);

// Where the platform's swap script for `exe` goes: beside it.
std::filesystem::path ruta_script_actualizacion(const std::filesystem::path& exe);

// The platform's swap script for the absolute path `exe`, as the bytes to write at `script`: the
// download is `exe` plus ".update", a reason for giving up goes to "error_log.txt" beside `exe`
// (the base directory). nullopt when a path has no form in the script's code page, or the system
// folder is unknown.
std::optional<std::string> contenido_script_actualizacion(const std::filesystem::path& exe,
                                                          const std::filesystem::path& script,
                                                          int intentos = INTENTOS_ACTUALIZACION);

// Everything of the update up to the start of the swap script: download into memory, write the
// target (executable path + ".update"), check its Ed25519 signature against
// CLAVE_PUBLICA_ACTUALIZACION, write the platform's script next to the executable and start it.
// No value when the script has started (the caller then ends the process); otherwise the update
// failure record. A download that fails the signature check is removed and never swapped in.
// ejecutable empty: the platform's own path. limite_estancamiento bounds each wait of a download.
// antes_del_script runs once everything is in place, right before the script starts.
std::optional<nlohmann::json> preparar_actualizacion(const Despliegue& despliegue,
                                                     std::chrono::milliseconds limite_estancamiento,
                                                     const std::filesystem::path& ejecutable,
                                                     const std::optional<std::string>& url_descarga,
                                                     const std::function<void()>& antes_del_script = {});

// The mark an updating launcher leaves in its executable's folder for the launcher that replaces it:
// that start follows a hand-over, and the old launcher's page engine may still be letting go.
inline constexpr const char* MARCA_RELEVO = "relevo-launcher";
// Best effort: without the mark the new launcher only waits less for the old engine.
void marcar_relevo(const std::filesystem::path& carpeta);
// True when the mark was there; it is removed, so that only the start right after the update sees it.
bool tomar_marca_relevo(const std::filesystem::path& carpeta);

}  // namespace zenth::actualizacion
