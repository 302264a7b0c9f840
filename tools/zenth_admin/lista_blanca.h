// `zenth-admin whitelist`: the whitelist of a clean game folder, judged by the launcher's own
// rules.
//
// What is listed, and why:
//   - every file that the launcher's walk judges (not exempt by es_archivo_exento): a file left
//     out would be refused by the scan when its extension is restricted (samp.dll, data/gta.dat)
//     and deleted by the repair otherwise (gta_sa.exe, models/gta3.img);
//   - no exempt file: the launcher never looks at them, the game rewrites several of them
//     (gta_sa.set, *.cfg, *.log) so a digest would refuse every player after their first game,
//     and the repair never deletes them. The decoy file is exempt too, and the launcher writes it;
//   - files over the hashing limit, with their true digest: the scan and the monitor only test
//     that they exist, but the repair compares every digest and would download a file again for
//     good if its row were wrong.
// Names the web service cannot carry are not listed and are reported: a name that is not UTF-8, or
// that holds a backslash (possible on Linux only), which the launcher would read as a separator.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tools/zenth_admin/patrones.h"
#include "tools/zenth_admin/resultado.h"

namespace zenth::admin {

struct FilaWhitelist {
    std::string file_name;  // relative path, "/" between names, letter case as on disk
    std::string file_hash;  // 64 lower-case hex digits
    std::uintmax_t tamano = 0;
};

struct Avance {
    std::size_t archivos = 0, archivos_total = 0;
    std::uintmax_t bytes = 0, bytes_total = 0;
};

struct InformeWhitelist {
    std::vector<FilaWhitelist> filas;                  // sorted by lower-cased name, then by name
    std::size_t exentos = 0;                           // exempt files, not listed
    std::vector<std::string> excluidos;                // left out by --excluir
    std::vector<std::string> no_publicables;           // names the service cannot carry
    std::vector<FilaWhitelist> grandes;                // listed, over the hashing limit
    std::vector<std::string> prohibidos;               // not listed and unauthorised for the walk
    std::vector<std::vector<std::string>> colisiones;  // listed names equal once lower-cased
    std::vector<std::string> enlaces_carpeta;  // links to folders: never entered, so never listed
};

struct OpcionesWhitelist {
    std::vector<PatronExclusion> excluir;
    // Called after each hashed file, and once before the first.
    std::function<void(const Avance&)> progreso;
};

// Walks the folder as the launcher does and hashes every file to be listed with the launcher's
// digest. Fails (SALIDA_ENTRADA) when the folder is missing or any file to be listed cannot be
// read: a whitelist that misses a file of the game would lock players out.
Resultado<InformeWhitelist> generar_whitelist(const std::filesystem::path& carpeta,
                                              const OpcionesWhitelist& opciones);

// The whitelist answer: {"success": true, "data": [...]}, one row per line.
std::string texto_respuesta_whitelist(const std::vector<FilaWhitelist>& filas);

// The warnings for standard error, one finding per line after a heading per kind; empty when there
// is nothing to say.
std::string texto_avisos(const InformeWhitelist& informe);

}  // namespace zenth::admin
