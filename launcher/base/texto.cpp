/*
 * Trims, checks and writes UTF-8 text, and converts it to and from file system paths. Trimming
 * decodes whole code points so that multi-byte white space is recognised, and en_blanco rests on
 * it. Trimming tolerates broken input, while es_utf8_valido is the strict check; the functions
 * share no state.
 */
#include "launcher/base/texto.h"

#include <cstdint>

namespace zenth {
namespace {

// Decodes one code point at i (valid UTF-8 assumed; invalid bytes count as one non-space unit).
char32_t decodificar(std::string_view s, size_t i, size_t& largo) {
    const auto b = static_cast<unsigned char>(s[i]);
    int n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    // U+FFFD is not white space, so recortar keeps a bad lead byte or a cut-off sequence as
    // content. A largo of 1 also keeps its loops moving forward.
    if (n == 0 || i + n > s.size()) {
        largo = 1;
        return 0xFFFD;
    }
    char32_t cp = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    largo = static_cast<size_t>(n);
    return cp;
}

// Includes the separators U+001C to U+001F, which C's isspace leaves out in the default locale.
bool es_espacio(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

std::string recortar(std::string_view s) {
    size_t inicio = 0;
    while (inicio < s.size()) {
        size_t largo;
        if (!es_espacio(decodificar(s, inicio, largo))) break;
        inicio += largo;
    }
    size_t fin = inicio;
    // Scans forward because UTF-8 is decoded from its lead byte. fin follows the end of the last
    // non-space character, so inner spaces stay: for "a b " it goes to 1, then to 3, and the last
    // space is cut. Text of white space alone leaves fin equal to inicio, giving "".
    for (size_t i = inicio; i < s.size();) {
        size_t largo;
        const bool espacio = es_espacio(decodificar(s, i, largo));
        i += largo;
        if (!espacio) fin = i;
    }
    return std::string(s.substr(inicio, fin - inicio));
}

bool en_blanco(std::string_view texto) { return recortar(texto).empty(); }

// Each branch puts the top bits in the lead byte and six bits in each byte after it: U+00F1
// becomes 0xC3 0xB1. The value is not checked, so the caller must not pass surrogates or anything
// above U+10FFFF.
void anadir_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool es_utf8_valido(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        int n;
        char32_t minimo;
        char32_t cp;
        if ((b >> 5) == 0x6) {
            n = 2, minimo = 0x80, cp = b & 0x1F;
        } else if ((b >> 4) == 0xE) {
            n = 3, minimo = 0x800, cp = b & 0x0F;
        } else if ((b >> 3) == 0x1E) {
            n = 4, minimo = 0x10000, cp = b & 0x07;
        } else {
            return false;
        }
        if (i + n > s.size()) return false;
        for (int k = 1; k < n; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        // The length alone does not prove the form: 0xC0 0xAF has a correct shape but gives 0x2F,
        // which needs just one byte.
        if (cp < minimo || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n;
    }
    return true;
}

std::filesystem::path ruta_utf8(std::string_view texto) {
    // The char8_t string tells path that the bytes are UTF-8; a plain char string would be read in
    // the system's own encoding on Windows.
    return std::filesystem::path(std::u8string(texto.begin(), texto.end()));
}

std::string texto_de_ruta(const std::filesystem::path& ruta) {
    const auto u8 = ruta.u8string();
    return std::string(u8.begin(), u8.end());
}

}  // namespace zenth
