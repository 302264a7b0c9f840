/*
 * Holds the table that pairs each target's name with its entry function, together with helpers for
 * the entries: the abort that reports a broken property, the replacement of invalid UTF-8 by
 * U+FFFD, and the printable form of raw bytes.
 */
#include "fuzz/objetivos.h"

#include <cstdio>
#include <cstdlib>

#include "fuzz/comun.h"
#include "launcher/base/texto.h"

namespace zenth::fuzz {

const std::vector<Objetivo>& objetivos() {
    static const std::vector<Objetivo> lista = {
        {"configuracion", &configuracion}, {"configuracion_legada", &configuracion_legada},
        {"whitelist", &whitelist},         {"puente", &puente},
        {"hwid", &hwid},                   {"codificacion", &codificacion},
        {"literal_json", &literal_json},   {"consulta_samp", &consulta_samp},
        {"cabeceras_http", &cabeceras_http},
    };
    return lista;
}

void incumplido(std::string_view objetivo, const std::string& detalle) {
    // The length is passed explicitly because a string_view need not end in a NUL.
    std::fprintf(stderr, "[fuzz %.*s] propiedad incumplida: %s\n", static_cast<int>(objetivo.size()),
                 objetivo.data(), detalle.c_str());
    // abort() need not flush open streams, so the message is pushed out first.
    std::fflush(stderr);
    std::abort();
}

std::string utf8_con_sustitucion(std::string_view s) {
    std::string out;
    size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        // The lead byte gives the sequence length: 0xC3 >> 5 is 6, so 2 bytes; a stray
        // continuation byte such as 0x82 matches nothing and gives 0.
        const size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
        if (n != 0 && i + n <= s.size() && es_utf8_valido(s.substr(i, n))) {
            out += s.substr(i, n);
            i += n;
        } else {
            // Only one byte is skipped, so what follows gets its own chance: E2 82 41 becomes two
            // U+FFFD and then "A".
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

std::string visible(std::string_view bytes) {
    std::string out;
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        // The backslash is escaped too, as \x5c, so an escape in the output cannot be confused
        // with literal input.
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += ch;
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        }
    }
    return out;
}

}  // namespace zenth::fuzz
