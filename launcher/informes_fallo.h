// Crash reports beside the support log: start-up tells the log about the report the previous run
// left, keeps at most MAXIMO_INFORMES_FALLO of them and installs the platform's handler
// (platform/informe_fallo.h) that writes the next one.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zenth {

inline constexpr std::size_t MAXIMO_INFORMES_FALLO = 5;
// Holds the name of the newest report already named in the log, so each is named once.
inline constexpr const char* ARCHIVO_FALLO_ANUNCIADO = "fallo-anunciado";

// Where a report's name puts it in time: its "AAAAMMDD-HHMMSS" and its same-second number (1 for
// the name without "-N"). nullopt for any other name, the extension included.
struct ClaveInforme {
    std::string fecha;
    unsigned numero = 1;
    auto operator<=>(const ClaveInforme&) const = default;
};
std::optional<ClaveInforme> clave_informe(std::string_view nombre, std::string_view extension);

// The report names among `nombres`, oldest first.
std::vector<std::string> informes_en_orden(const std::vector<std::string>& nombres, std::string_view extension);

// Start-up's part, once, after the support log is on: one "[INFO] " line for each report not yet
// named (normally the previous run's one), the oldest removed so that the next one makes at most
// MAXIMO_INFORMES_FALLO, then the handler. `carpeta` is the log's folder, made when missing; a
// link or anything but a folder there gets no reports. Never throws; failures are printed.
void iniciar_informes_fallo(const std::filesystem::path& carpeta, std::string_view version);

}  // namespace zenth
