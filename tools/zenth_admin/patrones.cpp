/*
 * Turns the text of an exclusion into a normalised pattern and tests relative paths against it
 * with a recursive glob matcher. `crear` trims the text and settles whether it applies to single
 * names or to paths; `excluye` follows that choice, cuts the path into pieces and passes them to
 * `coincide_glob`. Literal characters are compared byte by byte, so pattern and path must have
 * been normalised alike.
 */
#include "tools/zenth_admin/patrones.h"

#include "launcher/anticheat/politica.h"

namespace zenth::admin {
namespace {

bool es_continuacion_utf8(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Length of the character that starts at texto[0]: a whole UTF-8 sequence, so "?" takes an "ñ".
std::size_t largo_caracter(std::string_view texto) {
    std::size_t n = 1;
    while (n < texto.size() && es_continuacion_utf8(texto[n])) ++n;
    return n;
}

}  // namespace

bool coincide_glob(std::string_view patron, std::string_view texto) {
    if (patron.empty()) return texto.empty();
    // Must precede the single "*" case, which would read "**" as two stars that both stop at "/".
    if (patron.starts_with("**")) {
        const std::string_view resto = patron.substr(2);
        for (std::size_t i = 0; i <= texto.size(); ++i) {
            if (coincide_glob(resto, texto.substr(i))) return true;
        }
        return false;
    }
    if (patron.front() == '*') {
        const std::string_view resto = patron.substr(1);
        for (std::size_t i = 0; i <= texto.size(); ++i) {
            if (coincide_glob(resto, texto.substr(i))) return true;
            if (i < texto.size() && texto[i] == '/') return false;
        }
        return false;
    }
    if (texto.empty()) return false;
    if (patron.front() == '?') {
        if (texto.front() == '/') return false;
        return coincide_glob(patron.substr(1), texto.substr(largo_caracter(texto)));
    }
    if (patron.front() != texto.front()) return false;
    return coincide_glob(patron.substr(1), texto.substr(1));
}

std::optional<PatronExclusion> PatronExclusion::crear(std::string_view texto) {
    std::string patron = anticheat::normalizar_ruta_texto(texto);
    while (patron.starts_with("./")) patron.erase(0, 2);
    while (patron.starts_with('/')) patron.erase(0, 1);
    while (patron.ends_with('/')) patron.pop_back();
    if (patron.empty()) return std::nullopt;
    PatronExclusion p;
    p.original_ = std::string(texto);
    // Decided after trimming, so "capturas/" still counts as a plain name.
    p.por_nombre_ = patron.find('/') == std::string::npos;
    p.patron_ = std::move(patron);
    return p;
}

bool PatronExclusion::excluye(std::string_view ruta) const {
    if (por_nombre_) {
        std::size_t inicio = 0;
        while (inicio <= ruta.size()) {
            std::size_t fin = ruta.find('/', inicio);
            if (fin == std::string_view::npos) fin = ruta.size();
            if (coincide_glob(patron_, ruta.substr(inicio, fin - inicio))) return true;
            inicio = fin + 1;
        }
        return false;
    }
    // The whole path, then the path of each folder above the file.
    if (coincide_glob(patron_, ruta)) return true;
    // For "modloader/mio/x.txt" this tries "modloader/mio", then "modloader". The `fin > 0` test
    // keeps `fin - 1` from wrapping around.
    for (std::size_t fin = ruta.rfind('/'); fin != std::string_view::npos && fin > 0;
         fin = ruta.rfind('/', fin - 1)) {
        if (coincide_glob(patron_, ruta.substr(0, fin))) return true;
    }
    return false;
}

}  // namespace zenth::admin
