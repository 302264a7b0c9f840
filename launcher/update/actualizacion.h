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
#include "launcher/web/descargas.h"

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

// How the new executable and its signature are fetched: through the download engine, resumed and
// retried like the repair's files, the bytes reported to the page as they arrive.
struct DescargaActualizacion {
    std::chrono::milliseconds limite_estancamiento{30000};  // each wait of a download
    double escala_esperas = 1.0;
    const std::atomic<bool>* cancelar = nullptr;
    std::function<void(const web::ProgresoDescargas&)> al_progreso;
    std::function<void(const std::string& linea)> anotar;  // support-log lines
};

// Everything of the update up to the start of the swap script: download the target (executable
// path + ".update") and its signature, check the Ed25519 signature of the whole file against
// CLAVE_PUBLICA_ACTUALIZACION, write the platform's script next to the executable and start it.
// No value when the script has started (the caller then ends the process); otherwise the update
// failure record. A download that fails the signature check is removed and never swapped in; one
// that breaks off leaves no target behind. ejecutable empty: the platform's own path.
// antes_del_script runs once everything is in place, right before the script starts.
std::optional<nlohmann::json> preparar_actualizacion(const Despliegue& despliegue,
                                                     const DescargaActualizacion& descarga,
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
