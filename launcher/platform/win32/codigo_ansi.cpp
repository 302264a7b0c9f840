#include "launcher/platform/codigo_ansi.h"

#include <windows.h>

#include "launcher/platform/win32/texto_windows.h"

namespace zenth::plataforma {
namespace {

// UTF-8 to UTF-16 where each byte of an invalid sequence stands alone as U+FFFD, so that it turns
// into one '?' of its own (the system's converter may fold a broken sequence into one). With
// `astral_como_fffd`, a character beyond U+FFFF is one U+FFFD too: no ANSI page holds one, and
// its surrogate pair would otherwise give two '?' for one character.
std::wstring utf16_byte_a_byte(std::string_view s, bool astral_como_fffd) {
    std::wstring out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        int n = 0;
        char32_t cp = 0, minimo = 0;
        if (b < 0x80) {
            out += static_cast<wchar_t>(b);
            ++i;
            continue;
        }
        if ((b >> 5) == 0x6) n = 2, cp = b & 0x1F, minimo = 0x80;
        else if ((b >> 4) == 0xE) n = 3, cp = b & 0x0F, minimo = 0x800;
        else if ((b >> 3) == 0x1E) n = 4, cp = b & 0x07, minimo = 0x10000;
        bool valido = n > 0 && i + n <= s.size();
        for (int k = 1; valido && k < n; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80) valido = false;
            cp = (cp << 6) | (c & 0x3F);
        }
        if (valido && (cp < minimo || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) valido = false;
        if (!valido) {
            out += static_cast<wchar_t>(0xFFFD);
            ++i;
            continue;
        }
        if (cp >= 0x10000 && astral_como_fffd) {
            out += static_cast<wchar_t>(0xFFFD);
        } else if (cp >= 0x10000) {
            out += static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += static_cast<wchar_t>(cp);
        }
        i += n;
    }
    return out;
}

}  // namespace

std::string decodificar_ansi(std::string_view bytes) {
    if (bytes.empty()) return {};
    const int n = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), w.data(), n);
    return win32::a_utf8(w);
}

std::string codificar_ansi(std::string_view texto_utf8) {
    // A system whose ANSI page is UTF-8 takes the text as it is, less what is not UTF-8.
    const bool utf8 = GetACP() == CP_UTF8;
    const std::wstring w = utf16_byte_a_byte(texto_utf8, !utf8);
    if (w.empty()) return {};
    if (utf8) return win32::a_utf8(w);
    // Without WC_NO_BEST_FIT_CHARS the system writes a look-alike (Ω as O), which would name
    // another folder; '?' names none.
    const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, w.data(), static_cast<int>(w.size()), nullptr,
                                      0, "?", nullptr);
    std::string salida(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, w.data(), static_cast<int>(w.size()), salida.data(), n, "?",
                        nullptr);
    return salida;
}

}  // namespace zenth::plataforma
