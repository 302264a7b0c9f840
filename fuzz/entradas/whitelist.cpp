/*
 * Feeds arbitrary bytes to the whitelist builder as JSON and aborts when its two maps, one with
 * lower-cased keys and one with keys as written, disagree with each other or with the rows. Both
 * are built from the same rows, the last row is looked up in each, and then the keys go through
 * the file predicates. Input that is not JSON, or that the builder refuses, ends the run early
 * with 0.
 */
#include <optional>

#include "fuzz/comun.h"
#include "launcher/anticheat/politica.h"
#include "launcher/base/texto.h"

namespace zenth::fuzz {

namespace {

std::string con_barras(std::string s) {
    for (char& c : s)
        if (c == '\\') c = '/';
    return s;
}

}  // namespace

int whitelist(const std::uint8_t* datos, std::size_t tamano) {
    using namespace zenth::anticheat;
    constexpr std::string_view O = "whitelist";
    const json filas = json::parse(como_texto(datos, tamano), nullptr, false);
    if (filas.is_discarded()) return 0;
    (void)whitelist_no_obtenida(filas);

    // Each build has its own try, so a refusal of the first still lets the second run and the two
    // outcomes can be compared.
    std::optional<MapaWhitelist> bajas, tal_cual;
    try {
        bajas = construir_whitelist(filas, true);
    } catch (const ErrorWhitelist&) {
    }
    try {
        tal_cual = construir_whitelist(filas, false);
    } catch (const ErrorWhitelist&) {
    }
    // Both forms refuse the same rows.
    ZENTH_EXIGIR(O, bajas.has_value() == tal_cual.has_value(), filas.dump());
    if (!bajas) return 0;
    // Keys that differ only in letter case merge when lower-cased: "A.dll" and "a.dll" are two
    // entries as written but one here, so this map can only be smaller or equal.
    ZENTH_EXIGIR(O, bajas->size() <= tal_cual->size(), filas.dump());
    if (filas.is_array() && !filas.empty()) {
        // The last row of a key gives its digest.
        const json& ultima = filas.back();
        const std::string clave = con_barras(ultima.at("file_name").get<std::string>());
        const std::string* digest = tal_cual->buscar(clave);
        ZENTH_EXIGIR(O, digest != nullptr, visible(clave));
        // The row's digest is compared trimmed and lower-cased: " AB12 " in the row must be stored
        // as "ab12".
        const std::string esperado = minusculas(recortar(ultima.at("file_hash").get<std::string>()));
        ZENTH_EXIGIR(O, *digest == esperado, visible(*digest));
        ZENTH_EXIGIR(O, bajas->buscar(minusculas(clave)) != nullptr, visible(clave));
    }

    for (const auto& [clave, digest] : *tal_cual) {
        ZENTH_EXIGIR(O, clave.find('\\') == std::string::npos, visible(clave));
        ZENTH_EXIGIR(O, recortar(digest) == digest, visible(digest));
        ZENTH_EXIGIR(O, bajas->contiene(minusculas(clave)), visible(clave));
    }
    for (const auto& [clave, digest] : *bajas) {
        ZENTH_EXIGIR(O, minusculas(clave) == clave, visible(clave));
        // Every key judged as a file of the game folder: a whitelisted path is never unauthorised.
        const auto barra = clave.rfind('/');
        // "data/x.asi" gives "x.asi"; a key without a slash is its own name.
        const std::string nombre = barra == std::string::npos ? clave : clave.substr(barra + 1);
        const std::string ext = extension(nombre);
        ZENTH_EXIGIR(O, ext.empty() || ext.front() == '.', visible(nombre));
        if (!es_archivo_exento(nombre, clave))
            ZENTH_EXIGIR(O, !es_archivo_no_autorizado(nombre, clave, *bajas), visible(clave));
        (void)ruta_relativa_normalizada(ruta_utf8(clave));
    }
    return 0;
}

}  // namespace zenth::fuzz
