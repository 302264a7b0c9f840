/*
 * Holds the rules that decide whether a game file is exempt, altered or unauthorised. Names and
 * paths are first brought to one lower-case, forward-slash form, because the sets and the map are
 * compared exactly. Whitelist rows become an ordered map of path to digest; a file's bytes are
 * hashed and the result is compared with the digest stored there. A file without an exemption is
 * judged by its extension and then by its presence in the map. The decoy file is also written
 * here.
 */
#include "launcher/anticheat/politica.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <memory>
#include <system_error>

#include "launcher/base/minusculas.h"
#include "launcher/platform/lectura_archivo.h"
#include "launcher/base/sha256.h"
#include "launcher/base/texto.h"
#include "launcher/web/cliente_web.h"

namespace zenth::anticheat {
namespace {

// The comparison is exact, case included, so callers pass text that is already lower-cased.
template <std::size_t N>
bool es_miembro(const std::array<std::string_view, N>& conjunto, std::string_view texto) {
    return std::find(conjunto.begin(), conjunto.end(), texto) != conjunto.end();
}

template <std::size_t N>
bool termina_con_alguno(std::string_view texto, const std::array<std::string_view, N>& finales) {
    return std::any_of(finales.begin(), finales.end(),
                       [&](std::string_view f) { return texto.ends_with(f); });
}

// Works without the C locale, so the result is the same on every machine; bytes of 0x80 and above
// pass through unchanged.
std::string minusculas_ascii(std::string_view texto) {
    std::string out(texto);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// The cast matters where `char` is signed: there a byte such as 0xC3 is negative and would pass
// the `< 0x80` test.
bool es_ascii(std::string_view texto) {
    return std::all_of(texto.begin(), texto.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

const char* nombre_tipo(const json& v) {
    switch (v.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return "un booleano";
        case json::value_t::string: return "un texto";
        case json::value_t::object: return "un objeto";
        case json::value_t::array: return "una lista";
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
        case json::value_t::number_float: return "un número";
        default: return "un valor no válido";
    }
}

// The result refers to text inside `fila`, so it is valid only while that JSON value lives
// unchanged. `numero` serves the error messages alone.
const std::string& campo_de_texto(const json& fila, const char* campo, std::size_t numero) {
    const auto it = fila.find(campo);
    if (it == fila.end()) {
        throw ErrorWhitelist("Whitelist inutilizable: a la fila " + std::to_string(numero) + " le falta '" +
                             campo + "'");
    }
    if (!it->is_string()) {
        throw ErrorWhitelist("Whitelist inutilizable: en la fila " + std::to_string(numero) + " '" + campo +
                             "' es " + nombre_tipo(*it) + ", no un texto");
    }
    return it->get_ref<const std::string&>();
}

}  // namespace

// --- text -----------------------------------------------------------------------------------

std::string minusculas(std::string_view texto) {
    // Almost every name in a game folder is ASCII, and for ASCII the Unicode mapping is A to Z.
    if (es_ascii(texto) || !es_utf8_valido(texto)) return minusculas_ascii(texto);
    return minusculas_unicode(texto);
}

std::string normalizar_ruta_texto(std::string_view texto) {
    std::string barras(texto);
    // Safe on raw bytes: in UTF-8 a backslash byte is never part of a longer character.
    std::replace(barras.begin(), barras.end(), '\\', '/');
    return minusculas(barras);
}

bool whitelist_no_obtenida(const std::optional<json>& datos) {
    // The presence test comes first, since an empty optional must not be dereferenced.
    return !datos.has_value() || !web::es_verdadero(*datos);
}

// --- the whitelist map ----------------------------------------------------------------------

void MapaWhitelist::insertar(std::string clave, std::string digest) {
    // `posicion_` stores indexes into `entradas_` rather than pointers, so they stay right when
    // the vector grows and moves its entries.
    const auto it = posicion_.find(clave);
    if (it != posicion_.end()) {
        entradas_[it->second].second = std::move(digest);
        return;
    }
    // The key is copied here before the next line moves it away, and the size read before the
    // append is the new entry's index: the third key gets 2.
    posicion_.emplace(clave, entradas_.size());
    entradas_.emplace_back(std::move(clave), std::move(digest));
}

bool MapaWhitelist::contiene(std::string_view clave) const { return buscar(clave) != nullptr; }

// The pointer leads into the vector, so a later insertion may leave it dangling; use it before the
// map changes.
const std::string* MapaWhitelist::buscar(std::string_view clave) const {
    const auto it = posicion_.find(std::string(clave));
    return it == posicion_.end() ? nullptr : &entradas_[it->second].second;
}

MapaWhitelist construir_whitelist(const json& filas, bool minusculas_claves) {
    if (!filas.is_array()) {
        throw ErrorWhitelist(std::string("Whitelist inutilizable: se esperaba una lista de archivos y llegó ") +
                             nombre_tipo(filas));
    }
    MapaWhitelist mapa;
    std::size_t numero = 0;
    for (const auto& fila : filas) {
        // Counted before the checks, so the messages number rows from 1.
        ++numero;
        if (!fila.is_object()) {
            throw ErrorWhitelist("Whitelist inutilizable: la fila " + std::to_string(numero) + " es " +
                                 nombre_tipo(fila) + ", no un registro");
        }
        const std::string& nombre = campo_de_texto(fila, "file_name", numero);
        const std::string& hash = campo_de_texto(fila, "file_hash", numero);
        std::string clave = nombre;
        // Done for both kinds of map: with `minusculas_claves` off, "Models\A.txd" becomes
        // "Models/A.txd" and keeps its capitals.
        std::replace(clave.begin(), clave.end(), '\\', '/');
        if (minusculas_claves) clave = minusculas(clave);
        mapa.insertar(std::move(clave), minusculas(recortar(hash)));
    }
    return mapa;
}

// `esperado` is compared as given, so it must already be trimmed and lower-case, as
// construir_whitelist stores it. A file that gave no digest counts as a mismatch.
bool digest_coincide(const std::optional<std::string>& calculado, std::string_view esperado) {
    return calculado.has_value() && minusculas(recortar(*calculado)) == esperado;
}

// --- files ----------------------------------------------------------------------------------

std::optional<std::string> calcular_hash_sha256(const std::filesystem::path& ruta) {
    // Only a regular file (links followed) has bytes to hash. Opening a FIFO waits for a writer
    // and a device such as /dev/zero never ends, so either would hang the scan, the monitor or the
    // repair for good: they get no digest, like a folder.
    plataforma::ArchivoLectura archivo(ruta);
    return calcular_hash_sha256(archivo);
}

std::optional<std::string> calcular_hash_sha256(plataforma::ArchivoLectura& archivo) {
    if (archivo.estado() != plataforma::ArchivoLectura::Estado::abierto) return std::nullopt;
    Sha256 digest;
    char bloque[8192];
    for (;;) {
        const auto leidos = archivo.leer(bloque, sizeof bloque);
        if (!leidos) return std::nullopt;
        // Zero bytes read means the end of the file. A short read does not stop the loop, and an
        // empty file still gets a digest, that of no bytes.
        if (*leidos == 0) break;
        if (!digest.anadir(bloque, *leidos)) return std::nullopt;
    }
    return digest.terminar();
}

std::optional<std::string> escribir_senuelo(const std::filesystem::path& carpeta_juego) {
    namespace fs = std::filesystem;
    const fs::path ruta = carpeta_juego / std::string(ARCHIVO_SENUELO);
    std::error_code ec;
    // symlink_status looks at the link itself, so a link whose target is missing is found too;
    // remove then deletes the link and leaves its target alone.
    if (fs::is_symlink(fs::symlink_status(ruta, ec))) {
        fs::remove(ruta, ec);
        if (ec) return "no se pudo quitar el enlace " + texto_de_ruta(ruta) + ": " + ec.message();
    }
    // Cleared so that an error left by an earlier call is not reported as the cause of this one; 0
    // after a failed open means that no cause is known.
    errno = 0;
    std::ofstream salida(ruta, std::ios::binary | std::ios::trunc);
    if (!salida.is_open()) {
        const int causa = errno;
        return "no se pudo crear " + texto_de_ruta(ruta) +
               (causa != 0 ? ": " + std::generic_category().message(causa) : std::string());
    }
    salida.write(TEXTO_SENUELO.data(), static_cast<std::streamsize>(TEXTO_SENUELO.size()));
    // Closing flushes the buffered text, so a full disk may show up only here; the failure test
    // has to come after it.
    salida.close();
    if (salida.fail()) return "no se pudo escribir " + texto_de_ruta(ruta);
    return std::nullopt;
}

// --- judging one file -----------------------------------------------------------------------

std::string ruta_relativa_normalizada(const std::filesystem::path& carpeta_juego,
                                      const std::filesystem::path& archivo) {
    auto base = carpeta_juego.lexically_normal();
    // A trailing separator leaves an empty last element, which parent_path drops. A bare root such
    // as "/" has no relative part and stays as it is.
    if (!base.has_filename() && base.has_relative_path()) base = base.parent_path();  // "C:/GTA/"
    auto relativa = archivo.lexically_normal().lexically_relative(base);
    // An empty result means that no relative path exists, for example between two drives; the bare
    // name then stands in for it.
    if (relativa.empty()) relativa = archivo.filename();
    return ruta_relativa_normalizada(relativa);
}

std::string ruta_relativa_normalizada(const std::filesystem::path& relativa) {
    return normalizar_ruta_texto(texto_de_ruta(relativa));
}

bool es_exento_por_nombre(std::string_view nombre) {
    return es_miembro(ARCHIVOS_IGNORADOS_ANTICHEAT, nombre) ||
           termina_con_alguno(nombre, EXTENSIONES_EXCLUIDAS_MONITOREO);
}

bool es_exento_por_ruta(std::string_view nombre, std::string_view ruta) {
    // The bare name cannot match the entry that holds a slash, so "models/pcbtns.txd" is matched
    // through `ruta`; the other entries match by name in any folder.
    if (es_miembro(ARCHIVOS_PROTEGIDOS, nombre) || es_miembro(ARCHIVOS_PROTEGIDOS, ruta)) return true;
    // Both conditions must hold: "modloader/cars/a.dff" passes, while "modloader/a.asi" goes on to
    // the tests below.
    if (ruta.starts_with("modloader/") && termina_con_alguno(ruta, extensiones_recursos_seguros)) return true;
    if (es_miembro(archivos_datos_permitidos, nombre)) return true;
    return ruta.starts_with("audio/") || nombre.ends_with(".sfx");
}

bool es_archivo_exento(std::string_view nombre, std::string_view ruta_relativa) {
    // Goes through the template overload so that both forms apply the same tests in the same
    // order; the path is copied only if the name tests leave the matter open.
    return es_archivo_exento(nombre, [&] { return std::string(ruta_relativa); });
}

std::string extension(std::string_view nombre) {
    const std::string min = minusculas(nombre);
    const auto punto = min.rfind('.');
    if (punto == std::string::npos) return {};
    // For "Mod.v2.ASI" the last dot is at 6 and the first other character at 0, so the result is
    // ".asi". For "..dll" they are at 1 and 2, so there is none. A name made of dots alone gives
    // npos, which also passes this test.
    const bool solo_puntos_antes = min.find_first_not_of('.') >= punto;
    if (solo_puntos_antes) return {};
    return min.substr(punto);
}

bool es_archivo_no_autorizado(std::string_view nombre, std::string_view ruta_relativa,
                              const MapaWhitelist& whitelist) {
    // The map is searched only for restricted extensions: "skin.txd" is never unauthorised, listed
    // or not, while "plugin.asi" needs its normalised path as a key.
    return es_miembro(EXTENSIONES_RESTRINGIDAS, extension(nombre)) && !whitelist.contiene(ruta_relativa);
}

}  // namespace zenth::anticheat
