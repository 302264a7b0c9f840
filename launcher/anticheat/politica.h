// The anti-cheat's file policy: which files of the game folder are exempt, which are
// unauthorised, the whitelist map and the digest of a file. Shared by the pre-launch scan, the
// in-game monitor and the repair; nothing here keeps state, so any thread may use it.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "launcher/platform/lectura_archivo.h"

namespace zenth::anticheat {

using json = nlohmann::json;

// --- constant sets (every member lower case) ------------------------------------------------

// Bare names that are never judged.
inline constexpr std::array<std::string_view, 2> ARCHIVOS_IGNORADOS_ANTICHEAT{"gta_sa.set", "gta.set"};
// Bare-name endings that are never judged (a plain suffix test).
inline constexpr std::array<std::string_view, 4> EXTENSIONES_EXCLUIDAS_MONITOREO{".cfg", ".dmp", ".log",
                                                                                 ".set"};
// Bare names protected in every folder, plus one relative path protected at that place only.
inline constexpr std::array<std::string_view, 5> ARCHIVOS_PROTEGIDOS{
    "gtaweap3.ttf", "sampaux3.ttf", "modloader.asi", "zenth_token.bin", "models/pcbtns.txd"};
// Extensions that make a non-exempt, non-whitelisted file unauthorised.
inline constexpr std::array<std::string_view, 11> EXTENSIONES_RESTRINGIDAS{
    ".asi", ".cleo", ".cs", ".dat", ".dll", ".ini", ".lua", ".luac", ".rar", ".sf", ".zip"};
// The decoy file in the game folder's root.
inline constexpr std::string_view ARCHIVO_SENUELO = "zenth_token.bin";

// Endings of the modloader resources that the walks let pass.
inline constexpr std::array<std::string_view, 9> extensiones_recursos_seguros{
    ".col", ".dff", ".gxt", ".ifp", ".jpg", ".mp3", ".png", ".txd", ".wav"};
// Data files that the walks let pass in any folder.
inline constexpr std::array<std::string_view, 4> archivos_datos_permitidos{"carcols.dat", "carmods.dat",
                                                                           "handling.cfg", "vehicles.ide"};

// The scan and the monitor do not hash a whitelisted file larger than this (30 MiB).
inline constexpr std::uintmax_t LIMITE_HASH = 31457280;

// What the decoy file holds. Nothing reads it back; the same text everywhere keeps the file
// unremarkable.
inline constexpr std::string_view TEXTO_SENUELO = "ZENTH-ROLEPLAY-ANTICHEAT-01";
static_assert(TEXTO_SENUELO.size() == 27);

// --- text -----------------------------------------------------------------------------------

// The one lower-casing used on both sides of every comparison of names and paths: the full
// Unicode lower-case mapping (root locale, so "Ś" becomes "ś" and "Σ" at a word's end "ς").
// Text that is not valid UTF-8 (a POSIX file name is only bytes) is lowered byte by byte, A to Z
// only, and its other bytes are kept, so such a name is still judged, by its bytes.
std::string minusculas(std::string_view texto);

// Backslashes to forward slashes, then minusculas: the form of every relative path that is
// compared with a whitelist key.
std::string normalizar_ruta_texto(std::string_view texto);

// The rule every caller of the whitelist fetch applies: no value, or an empty or false one (null,
// false, a zero number, an empty text, list or object; the web service's truth value), is a failed
// fetch.
bool whitelist_no_obtenida(const std::optional<json>& datos);

// --- the whitelist map ----------------------------------------------------------------------

// Ordered map from a normalised relative path to the expected digest. Keys keep the place of their
// first insertion; inserting an existing key replaces its value.
class MapaWhitelist {
public:
    using Entrada = std::pair<std::string, std::string>;

    void insertar(std::string clave, std::string digest);
    bool contiene(std::string_view clave) const;
    // The expected digest, or nullptr when the key is absent.
    const std::string* buscar(std::string_view clave) const;

    std::size_t size() const { return entradas_.size(); }
    bool empty() const { return entradas_.empty(); }
    std::vector<Entrada>::const_iterator begin() const { return entradas_.begin(); }
    std::vector<Entrada>::const_iterator end() const { return entradas_.end(); }

private:
    std::vector<Entrada> entradas_;
    std::unordered_map<std::string, std::size_t> posicion_;
};

// Thrown by construir_whitelist when the rows cannot make a map. Every caller catches it as its
// "unexpected failure"; what() describes the bad row for the console or the result record.
struct ErrorWhitelist : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Builds the map from the fetched `data`: the key is file_name with backslashes turned into forward
// slashes, lower-cased when `minusculas_claves` (scan, monitor) and kept as written otherwise
// (repair); the value is file_hash trimmed and lower-cased. The later of two rows with one key
// wins, at the first row's place. Anything but a list of records each holding text file_name and
// file_hash throws ErrorWhitelist: no partial map is ever produced.
MapaWhitelist construir_whitelist(const json& filas, bool minusculas_claves);

// The verdict on a computed digest: present and, trimmed and lower-cased, equal to the expected.
bool digest_coincide(const std::optional<std::string>& calculado, std::string_view esperado);

// --- files ----------------------------------------------------------------------------------

// SHA-256 of the file's bytes as 64 lower-case hex digits, streamed in reads of at most 8192
// bytes. No value when the file cannot be opened or any read fails (a folder, say), or when it is
// no regular file at all (a FIFO, a device); never a partial digest. No size limit of its own.
std::optional<std::string> calcular_hash_sha256(const std::filesystem::path& ruta);
// The same for a file already opened (in any other state than abierto it gives no digest), read
// from where it stands to its end.
std::optional<std::string> calcular_hash_sha256(plataforma::ArchivoLectura& archivo);

// True for a size above LIMITE_HASH: such a whitelisted file passes the scan and the monitor
// unhashed.
constexpr bool supera_limite_hash(std::uintmax_t tamano) { return tamano > LIMITE_HASH; }

// Puts exactly TEXTO_SENUELO into ARCHIVO_SENUELO in the folder's root, replacing any content.
// A symbolic link of that name is replaced by the file rather than written through, so the decoy
// can never land outside the game folder. Returns a description of the failure, or nothing.
std::optional<std::string> escribir_senuelo(const std::filesystem::path& carpeta_juego);

// --- judging one file of the game folder ----------------------------------------------------

// The path of `archivo` relative to `carpeta_juego` (a file at the top gives its bare name),
// backslashes turned into forward slashes, lower-cased.
std::string ruta_relativa_normalizada(const std::filesystem::path& carpeta_juego,
                                      const std::filesystem::path& archivo);
// The same from a path already relative to the game folder, as the walk hands it over.
std::string ruta_relativa_normalizada(const std::filesystem::path& relativa);

// Exemption tests 1 and 2: they need the lower-cased bare name only.
bool es_exento_por_nombre(std::string_view nombre_minusculas);
// Exemption tests 3 to 6, given the lower-cased bare name and the normalised relative path.
bool es_exento_por_ruta(std::string_view nombre_minusculas, std::string_view ruta_relativa);

// True when the file is exempt. `nombre` is the bare name as listed (any case); `ruta_relativa`
// the normalised relative path.
bool es_archivo_exento(std::string_view nombre, std::string_view ruta_relativa);

// The same, building the relative path only when the bare-name tests have not settled it.
// `relativa()` returns the normalised relative path.
template <class F>
    requires std::is_invocable_r_v<std::string, F>
bool es_archivo_exento(std::string_view nombre, F&& relativa) {
    const std::string nombre_min = minusculas(nombre);
    if (es_exento_por_nombre(nombre_min)) return true;
    return es_exento_por_ruta(nombre_min, relativa());
}

// The extension of a bare name, lower-cased: from its last dot to its end; nothing when there is
// no dot or only dots come before the last one (".asi", "..dll"); "." for a name ending in a dot.
std::string extension(std::string_view nombre);

// Asked of non-exempt files only: the extension is restricted and the relative path is not a key
// of the lower-cased whitelist map.
bool es_archivo_no_autorizado(std::string_view nombre, std::string_view ruta_relativa,
                              const MapaWhitelist& whitelist);

// --- progress -------------------------------------------------------------------------------

// The whole percentage shown for entry i of total: i / total in double precision, times 100,
// fraction cut off, in exactly that order (145 of 250 gives 57).
constexpr int porcentaje_progreso(std::size_t i, std::size_t total) {
    return static_cast<int>(static_cast<double>(i) / static_cast<double>(total) * 100);
}

}  // namespace zenth::anticheat
