// The two folder checks that the scan and the monitor share: one whitelist entry against its file,
// and the walk for unauthorised files.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "launcher/platform/lectura_archivo.h"

#include "launcher/anticheat/politica.h"
#include "launcher/anticheat/recorrido.h"
#include "launcher/anticheat/resolucion.h"

namespace zenth::anticheat {

enum class EstadoEntrada {
    intacta,     // digest matches, or the file is larger than LIMITE_HASH and so passes unhashed
    faltante,    // nothing exists at the entry's path
    modificada,  // no digest (unreadable) or a different one
};

// The first half of an entry's check, everything but the hashing: what the open of the entry's
// file settles. `abierta` leaves the file open in `lectura`, its bytes to be hashed.
enum class AperturaEntrada {
    faltante,      // nothing exists at the entry's path
    sin_bytes,     // something is there with no bytes to hash (a folder, a FIFO, a device): modified
    sobre_limite,  // larger than LIMITE_HASH: intact without reading
    abierta,       // a regular file, open for reading
    por_ruta,      // the open could not tell (locked, unreadable): comprobar_entrada_por_ruta decides
};
AperturaEntrada abrir_entrada(ResolutorRutas& resolutor, std::string_view clave,
                              std::optional<plataforma::ArchivoLectura>& lectura);
// The verdict asked path by path, for what a single open cannot settle.
EstadoEntrada comprobar_entrada_por_ruta(ResolutorRutas& resolutor, std::string_view clave,
                                         std::string_view digest_esperado);

// The hash-pass verdict on one entry of the lower-cased map: its file is found with the pass's
// resolver; a size that cannot be read means the file is hashed.
EstadoEntrada comprobar_entrada(ResolutorRutas& resolutor, std::string_view clave, std::string_view digest_esperado);
// The same for one entry on its own.
EstadoEntrada comprobar_entrada(const std::filesystem::path& carpeta_juego, std::string_view clave,
                                std::string_view digest_esperado);

// Whether the decoy is there, as the monitor tests it once per cycle and the scan before it writes
// one: the name found as Windows finds it (letter case aside) and, links followed, something exists
// there. A link to nothing is no decoy for either, so a folder whose scan passed never fails the
// monitor's decoy test by itself.
bool senuelo_presente(ResolutorRutas& resolutor);
bool senuelo_presente(const std::filesystem::path& carpeta_juego);

// The walk for unauthorised files: the first file that is neither exempt nor allowed by the
// lower-cased map, or nothing. The relative path is built only for files that the bare-name
// exemptions leave.
std::optional<EntradaRecorrido> buscar_archivo_no_autorizado(const std::filesystem::path& carpeta_juego,
                                                             const MapaWhitelist& whitelist);

}  // namespace zenth::anticheat
