/*
 * Converts text between Windows-1252 and UTF-8 through one table for the bytes 0x80 to 0x9F;
 * elsewhere byte and code point have the same value. Decoding looks the byte up directly, and
 * encoding searches the same table backwards, so the two directions cannot drift apart.
 */
#include "launcher/base/windows_1252.h"

#include "launcher/base/texto.h"

namespace zenth {
namespace {

// Bytes 0x80..0x9F; the rest of the page is Latin-1.
constexpr char16_t TABLA_80_9F[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  //
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  //
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  //
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Above U+10FFFF, so no decoded character can equal it, and too large for the 16-bit table
// entries, so encoding ends in '?'.
constexpr char32_t INVALIDO = 0xFFFFFFFF;

// One code point of valid UTF-8 at i, or INVALIDO for an invalid sequence, which then covers one
// byte.
char32_t siguiente(std::string_view s, size_t& i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
        ++i;
        return b;
    }
    int n;
    char32_t cp, minimo;
    if ((b >> 5) == 0x6) {
        n = 2, cp = b & 0x1F, minimo = 0x80;
    } else if ((b >> 4) == 0xE) {
        n = 3, cp = b & 0x0F, minimo = 0x800;
    } else if ((b >> 3) == 0x1E) {
        n = 4, cp = b & 0x07, minimo = 0x10000;
    } else {
        ++i;
        return INVALIDO;
    }
    // Each failure moves i by one byte, whatever length the lead byte claimed. The bytes after it
    // are then read on their own, and the caller's loop always advances.
    if (i + n > s.size()) {
        ++i;
        return INVALIDO;
    }
    for (int k = 1; k < n; ++k) {
        const auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80) {
            ++i;
            return INVALIDO;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    if (cp < minimo || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return INVALIDO;
    }
    i += n;
    return cp;
}

}  // namespace

std::string decodificar_windows_1252(std::string_view bytes) {
    std::string out;
    // A quarter more is a guess at the growth: each byte from 0x80 up takes two or three bytes in
    // UTF-8.
    out.reserve(bytes.size() + bytes.size() / 4);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        anadir_utf8(out, b >= 0x80 && b <= 0x9F ? char32_t{TABLA_80_9F[b - 0x80]} : char32_t{b});
    }
    return out;
}

std::string codificar_windows_1252(std::string_view texto) {
    std::string out;
    out.reserve(texto.size());
    size_t i = 0;
    while (i < texto.size()) {
        const char32_t cp = siguiente(texto, i);
        // These ranges map to the byte of the same value. U+0080 to U+009F must go through the
        // table, since most of those bytes stand for other characters.
        if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
            out += static_cast<char>(cp);
            continue;
        }
        char byte = '?';
        // The index gives the byte: U+20AC is entry 0 and becomes 0x80, U+0178 is entry 31 and
        // becomes 0x9F.
        for (int k = 0; k < 32; ++k) {
            if (TABLA_80_9F[k] == cp) {
                byte = static_cast<char>(0x80 + k);
                break;
            }
        }
        out += byte;
    }
    return out;
}

}  // namespace zenth
