// Small text helpers shared by every subsystem. Texts are UTF-8 std::strings throughout.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace zenth {

// Removes leading and trailing Unicode white space (as Python's str.strip does for the texts the
// launcher meets: ASCII white space, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029,
// U+202F, U+205F, U+3000).
std::string recortar(std::string_view texto);

// True when the text is empty or white space only.
bool en_blanco(std::string_view texto);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool es_utf8_valido(std::string_view bytes);

// Appends the UTF-8 form of a Unicode scalar value.
void anadir_utf8(std::string& out, char32_t cp);

// Paths from and to UTF-8 text. On POSIX a path's bytes pass through unchanged, so names that are
// not valid UTF-8 survive the round trip.
std::filesystem::path ruta_utf8(std::string_view texto);
std::string texto_de_ruta(const std::filesystem::path& ruta);

}  // namespace zenth
