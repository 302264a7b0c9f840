// Folder repair: bring the game folder back to what the whitelist describes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "launcher/anticheat/politica.h"

namespace zenth::reparacion {

inline constexpr const char* MENSAJE_SIN_CARPETA =
    "Error: Por favor selecciona o verifica la ruta de la carpeta de GTA primero.";
inline constexpr const char* MENSAJE_SIN_WHITELIST =
    "Error al conectar con la base de datos de archivos.";
inline constexpr const char* TEXTO_LIMPIEZA = "Limpiando archivos no autorizados...";
inline constexpr const char* PREFIJO_PROGRESO = "Reparando: ";

// The summary: three lines, then one only when some file could not be replaced because another
// program holds it (en_uso), one only when some file could not be fetched once its attempts were
// spent (no_descargados), and one only when some download was refused for a digest that differs
// from the whitelist's; LF between lines, none after the last.
std::string mensaje_resumen(std::int64_t restaurados, std::int64_t eliminados, std::int64_t en_uso,
                            std::int64_t discordantes = 0, std::int64_t no_descargados = 0);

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

struct Contadores {
    std::int64_t restaurados = 0;
    std::int64_t eliminados = 0;
    std::int64_t en_uso = 0;          // the local file could not be replaced or written
    std::int64_t no_descargados = 0;  // the network or the service's refusal, attempts spent
    std::int64_t discordantes = 0;    // downloads refused because their digest differs
    // The entries whose download failed.
    std::int64_t fallos() const { return en_uso + no_descargados; }
};

std::string mensaje_resumen(const Contadores& c);

// How one download ended.
enum class ResultadoDescarga {
    colocada,       // the file is in place
    en_uso,         // its folder, its temporary file or its place could not be written
    no_descargada,  // no connection, an error status, a broken transfer, once its attempts are spent
    discordante,    // the whole body arrived but descarga_coincide refused it; the old file stays
};

// Whether a complete download (in its temporary file) may take its place: its digest is the
// whitelist's. A stale mirror or a wrong upload must never be reported as restored, since the next
// scan would refuse it. Files over the hashing limit are never digest-checked by the scan, so their
// downloads are taken as they come.
bool descarga_coincide(const std::filesystem::path& temporal, std::string_view digest_esperado);

// What the repair asks of its caller.
struct AccionesReparacion {
    // One step of the page's progress bar (percentage, text, step, steps).
    std::function<void(int porcentaje, const std::string& texto, std::size_t i, std::size_t total)> progreso;
    // Starts downloading the whitelist key into destino (whose folder exists), letting it take its
    // place only when descarga_coincide accepts it against the entry's digest; returns at once with
    // a number for resultado.
    std::function<std::size_t(std::string_view clave, const std::filesystem::path& destino,
                              std::string_view digest_esperado)>
        encargar;
    // How that download ended: waiting for it when `esperar`, else no value while it runs.
    std::function<std::optional<ResultadoDescarga>(std::size_t id, bool esperar)> resultado;
    // After the last download has ended, before the cleaning walk. May be left empty.
    std::function<void()> fin_descargas;
    // One line for the support log (never the console): what the repair did to one file. May be
    // left empty.
    std::function<void(const std::string& linea)> anotar;
};

// The support log's line for a file the cleaning walk removed ("papelera" when it went to the
// trash, "borrado" when it is gone for good) and for a file the restore pass downloaded: the path
// relative to the game folder with forward slashes, as on disk, and its size.
std::string linea_eliminado(std::string_view relativa, std::uintmax_t tamano, bool a_papelera);
std::string linea_restaurado(std::string_view relativa, std::uintmax_t tamano);

// The repair of a folder already judged a game folder, against its whitelist (keys as written):
// restore missing or changed files, judged and reported in map order with many downloads under
// way at once; once the last has ended, send every file that is neither exempt nor whitelisted to
// the trash (deleting it where there is none); rewrite the decoy. Returns what it did.
Contadores reparar_carpeta(const std::filesystem::path& carpeta, const anticheat::MapaWhitelist& mapa,
                           const AccionesReparacion& acciones);

}  // namespace zenth::reparacion
