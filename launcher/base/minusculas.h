// Unicode lower-casing of UTF-8 text without ICU: the full default mapping of the Unicode
// Character Database (one character may become several) with the final-sigma rule, from a table
// generated at build time (launcher/base/generar_minusculas.py). No locale tailoring, as in ICU's root
// locale: "İ" becomes "i" + U+0307 and "I" stays "i" everywhere.
#pragma once

#include <string>
#include <string_view>

namespace zenth {

// The lower-case form of valid UTF-8 text (see es_utf8_valido); other input is the caller's to
// handle. U+03A3 becomes final sigma (U+03C2) when a cased letter comes before it and none after
// it, case-ignorable characters in between not counting.
std::string minusculas_unicode(std::string_view utf8);

}  // namespace zenth
