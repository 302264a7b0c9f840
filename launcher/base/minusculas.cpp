#include "launcher/base/minusculas.h"

#include <cstdint>

#include "launcher/base/texto.h"
#include "tabla_minusculas.h"

namespace zenth {
namespace {

namespace t = unicode::tabla;

constexpr char32_t SIGMA_MAYUSCULA = 0x03A3;
constexpr char32_t SIGMA_FINAL = 0x03C2;

// Flags and mapping of one code point: two array reads.
std::int32_t valor(char32_t cp) {
    if (cp >= t::LIMITE) return 0;
    return t::VALORES[t::INDICE[cp >> t::BITS_BLOQUE] + (cp & ((char32_t{1} << t::BITS_BLOQUE) - 1))];
}

// The code point starting at texto[i] (valid UTF-8), and i moved past it.
char32_t leer(std::string_view texto, std::size_t& i) {
    const auto b = static_cast<unsigned char>(texto[i++]);
    if (b < 0x80) return b;
    const int seguidos = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
    char32_t cp = b & (0x3F >> seguidos);
    for (int k = 0; k < seguidos; ++k) cp = (cp << 6) | (static_cast<unsigned char>(texto[i++]) & 0x3F);
    return cp;
}

// Is the first character from texto[i] on that is not case-ignorable a cased one? A character
// with both properties counts as case-ignorable, as in ICU.
bool sigue_letra_con_caso(std::string_view texto, std::size_t i) {
    while (i < texto.size()) {
        const std::int32_t v = valor(leer(texto, i));
        if (!(v & t::IGNORABLE)) return (v & t::CASED) != 0;
    }
    return false;
}

}  // namespace

std::string minusculas_unicode(std::string_view texto) {
    std::string out;
    out.reserve(texto.size());
    // Whether the last character that was not case-ignorable was cased: the context before a sigma.
    bool precede_letra_con_caso = false;
    for (std::size_t i = 0; i < texto.size();) {
        const char32_t cp = leer(texto, i);
        const std::int32_t v = valor(cp);
        if (cp == SIGMA_MAYUSCULA && precede_letra_con_caso && !sigue_letra_con_caso(texto, i)) {
            anadir_utf8(out, SIGMA_FINAL);
        } else if (v & t::ESPECIAL) {
            for (const char32_t c : t::ESPECIALES[v >> 3])
                if (c != 0) anadir_utf8(out, c);
        } else {
            anadir_utf8(out, static_cast<char32_t>(static_cast<std::int32_t>(cp) + (v >> 3)));
        }
        if (!(v & t::IGNORABLE)) precede_letra_con_caso = (v & t::CASED) != 0;
    }
    return out;
}

}  // namespace zenth
