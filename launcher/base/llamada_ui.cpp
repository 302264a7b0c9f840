#include "launcher/base/llamada_ui.h"

#include <cstdio>

namespace zenth {
namespace {

void escape_u(std::string& out, unsigned unidad) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\u%04x", unidad & 0xFFFF);
    out += buf;
}

std::string escribir_literal(std::string_view s, bool escapar_angulos) {
    std::string out;
    out.reserve(s.size() + 2);
    out += '"';
    size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            switch (b) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\b': out += "\\b"; break;
                case '\f': out += "\\f"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                default:
                    // "</script>" cannot end a literal that has no '<' or '>' in it.
                    if (b < 0x20 || b == 0x7F || (escapar_angulos && (b == '<' || b == '>')))
                        escape_u(out, b);
                    else out += static_cast<char>(b);
            }
            ++i;
            continue;
        }
        // The top bits of the lead byte give the sequence length. 0 marks a stray continuation
        // byte or an impossible lead such as 0xFF, and cp is then not used.
        int n = (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
        char32_t cp = n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
        bool valido = n != 0 && i + n <= s.size();
        for (int k = 1; valido && k < n; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80) valido = false;
            cp = (cp << 6) | (c & 0x3F);
        }
        // Refuses overlong forms: 0xC0 0xAF decodes to 0x2F, below the two-byte minimum of 0x80.
        // Surrogates and values above U+10FFFF fail here too.
        if (valido) {
            const char32_t minimo = n == 2 ? 0x80 : n == 3 ? 0x800 : 0x10000;
            valido = cp >= minimo && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        }
        if (!valido) {
            escape_u(out, 0xFFFD);
            ++i;
            continue;
        }
        if (cp > 0xFFFF) {
            const char32_t v = cp - 0x10000;
            escape_u(out, 0xD800 + (v >> 10));
            escape_u(out, 0xDC00 + (v & 0x3FF));
        } else {
            escape_u(out, cp);
        }
        i += n;
    }
    out += '"';
    return out;
}

}  // namespace

std::string literal_json(std::string_view texto) { return escribir_literal(texto, true); }
std::string literal_json_ascii(std::string_view texto) { return escribir_literal(texto, false); }

// The function name is copied as code, without escaping, so it must come from the launcher and not
// from outside text. With "f", a text a and the number 3 the result is f("a", 3);
std::string script_llamada(std::string_view funcion, std::initializer_list<ArgumentoUI> argumentos) {
    std::string script(funcion);
    script += '(';
    bool primero = true;
    for (const auto& a : argumentos) {
        if (!primero) script += ", ";
        primero = false;
        if (const auto* t = std::get_if<std::string_view>(&a)) script += literal_json(*t);
        else script += std::to_string(std::get<std::int64_t>(a));
    }
    script += ");";
    return script;
}

}  // namespace zenth
