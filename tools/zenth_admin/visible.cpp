/*
 * Copies a text in one pass, replacing what could act on a terminal with a visible escape. Each
 * position is tested for ASCII controls, then for two-byte C1 controls, then for reordering marks;
 * whatever matches none is copied byte by byte.
 */
#include "tools/zenth_admin/visible.h"

#include <cstdio>

namespace zenth::admin {
namespace {

std::string escape_u(unsigned punto) {
    char texto[16];
    std::snprintf(texto, sizeof texto, "\\u{%X}", punto);
    return texto;
}

// U+2028, U+2029, U+202A-U+202E, U+2066-U+2069, and the marks U+200E, U+200F, U+061C.
bool reordena(unsigned punto) {
    return punto == 0x2028 || punto == 0x2029 || (punto >= 0x202A && punto <= 0x202E) ||
           (punto >= 0x2066 && punto <= 0x2069) || punto == 0x200E || punto == 0x200F || punto == 0x061C;
}

}  // namespace

std::string texto_visible(std::string_view texto) {
    std::string salida;
    salida.reserve(texto.size());
    for (std::size_t i = 0; i < texto.size(); ++i) {
        const auto c = static_cast<unsigned char>(texto[i]);
        if (c < 0x20 || c == 0x7F) {
            switch (c) {
                case '\n': salida += "\\n"; break;
                case '\r': salida += "\\r"; break;
                case '\t': salida += "\\t"; break;
                case 0x1B: salida += "\\e"; break;
                default: {
                    char hex[8];
                    std::snprintf(hex, sizeof hex, "\\x%02X", c);
                    salida += hex;
                }
            }
            continue;
        }
        // C1 controls (U+0080-U+009F: CSI is U+009B) and the reordering marks, from well-formed
        // UTF-8; a stray byte stands as it is (the caller has already replaced invalid text).
        if (c == 0xC2 && i + 1 < texto.size()) {
            // After the lead byte 0xC2 the code point equals the second byte: C2 9B is U+009B.
            const auto d = static_cast<unsigned char>(texto[i + 1]);
            if (d >= 0x80 && d <= 0x9F) {
                salida += escape_u(d);
                ++i;
                continue;
            }
        }
        if ((c == 0xE2 || c == 0xD8) && i + 1 < texto.size()) {
            const auto d = static_cast<unsigned char>(texto[i + 1]);
            unsigned punto = 0;
            std::size_t largo = 0;
            if (c == 0xD8 && d == 0x9C) {
                punto = 0x061C;
                largo = 2;
            } else if (c == 0xE2 && i + 2 < texto.size()) {
                const auto e = static_cast<unsigned char>(texto[i + 2]);
                if ((d & 0xC0) == 0x80 && (e & 0xC0) == 0x80) {
                    // Joins the low six bits of both continuation bytes: E2 80 AE gives 0x2000 | 0
                    // | 0x2E, which is U+202E.
                    punto = 0x2000u | ((d & 0x3Fu) << 6) | (e & 0x3Fu);
                    largo = 3;
                }
            }
            // Other characters with these lead bytes, such as U+2026, fall through and are copied
            // unchanged.
            if (largo > 0 && reordena(punto)) {
                salida += escape_u(punto);
                // One less than the length, because the loop's own `++i` adds the last step.
                i += largo - 1;
                continue;
            }
        }
        salida += static_cast<char>(c);
    }
    return salida;
}

}  // namespace zenth::admin
