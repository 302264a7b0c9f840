/*
 * Feeds arbitrary bytes, line by line, to the HTTP response header parser and aborts when a
 * property of the result fails. One object reads the whole input, interim answers and trailers
 * included; a second reads only the last answer's lines, and the two must agree.
 */
#include "fuzz/comun.h"
#include "launcher/web/curl_comun.h"

namespace zenth::fuzz {
namespace {

bool iguales(const web::curl::Cabeceras& a, const web::curl::Cabeceras& b) {
    return a.estado == b.estado && a.completas == b.completas && a.longitud == b.longitud && a.etag == b.etag &&
           a.ultima_modificacion == b.ultima_modificacion && a.rango_contenido == b.rango_contenido &&
           a.reintentar_tras == b.reintentar_tras;
}

}  // namespace

int cabeceras_http(const std::uint8_t* datos, std::size_t tamano) {
    constexpr std::string_view O = "cabeceras_http";
    // The server's bytes, cut into the lines libcurl hands over (each with its line end).
    std::vector<std::string_view> lineas;
    std::string_view resto = como_texto(datos, tamano);
    while (!resto.empty()) {
        const size_t fin = resto.find('\n');
        // The line keeps its '\n', and a last one without it is taken whole: "a\nbc" gives "a\n"
        // and "bc".
        const size_t n = fin == std::string_view::npos ? resto.size() : fin + 1;
        lineas.push_back(resto.substr(0, n));
        resto.remove_prefix(n);
    }

    web::curl::Cabeceras c;
    size_t ultimo_estado = 0;
    size_t usadas = lineas.size();
    for (size_t i = 0; i < lineas.size(); ++i) {
        if (c.completas) {
            const web::curl::Cabeceras antes = c;
            ZENTH_EXIGIR(O, !c.leer_linea(lineas[i]), "completed twice");
            ZENTH_EXIGIR(O, iguales(c, antes), "a trailer changed the headers: " + visible(lineas[i]));
            continue;
        }
        // Reached only while the headers are incomplete, so a trailer starting with "HTTP/" cannot
        // move the start of the replay.
        if (lineas[i].substr(0, 5) == "HTTP/") ultimo_estado = i;
        if (c.leer_linea(lineas[i])) {
            ZENTH_EXIGIR(O, c.completas, "said complete but is not");
            // One past the completing line, which keeps trailers out of the replay; input that
            // never completes is replayed to its end.
            usadas = i + 1;
        }
    }
    ZENTH_EXIGIR(O, !c.completas || c.estado >= 200, std::to_string(c.estado));
    ZENTH_EXIGIR(O, c.estado >= 0 && c.estado <= 999, std::to_string(c.estado));

    // An interim answer leaves nothing behind: the final answer alone reads the same.
    web::curl::Cabeceras sola;
    for (size_t i = ultimo_estado; i < usadas; ++i) sola.leer_linea(lineas[i]);
    ZENTH_EXIGIR(O, iguales(c, sola), "an earlier answer leaked into the final one");
    return 0;
}

}  // namespace zenth::fuzz
