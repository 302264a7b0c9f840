// The generated lower-case table against ICU's root-locale lower-casing, the reference the file
// rules were written against.
#include <gtest/gtest.h>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "launcher/base/minusculas.h"

namespace zenth {
namespace {

std::string utf8(char32_t cp) {
    std::string s;
    icu::UnicodeString(static_cast<UChar32>(cp)).toUTF8String(s);
    return s;
}

std::string minusculas_icu(const std::string& texto) {
    auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(texto.data(), static_cast<int32_t>(texto.size())));
    u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

bool es_sustituto(char32_t cp) { return cp >= 0xD800 && cp <= 0xDFFF; }

// Counts the texts where the table and ICU differ and keeps the first few for the report.
struct Diferencias {
    std::size_t cuenta = 0;
    std::string primeras;
    void comparar(const std::string& texto) {
        const std::string nuestra = minusculas_unicode(texto);
        const std::string referencia = minusculas_icu(texto);
        if (nuestra == referencia) return;
        if (++cuenta <= 10) primeras += "\n  '" + texto + "' -> '" + nuestra + "', ICU '" + referencia + "'";
    }
};

TEST(MinusculasUnicode, CoincideConIcuEnCadaPuntoDeCodigo) {
    Diferencias d;
    std::size_t comparados = 0;
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        if (es_sustituto(cp)) continue;
        d.comparar(utf8(cp));
        ++comparados;
    }
    EXPECT_EQ(comparados, 1112064u);
    EXPECT_EQ(d.cuenta, 0u) << d.primeras;
}

TEST(MinusculasUnicode, SigmaFinalComoIcu) {
    Diferencias d;
    const char* contextos[] = {
        "Σ", "ΑΣ", "ΑΣΑ", "ΟΔΟΣ", "ΟΔΟΣ ΟΔΟΣ", "ΑΣ.ΤΧΤ", "Α.Σ", "Α'Σ", "ΑΣ'Α", "ΑΣ'", "1Σ", "ΑΣ1",
        "Α\u0345Σ", "ΑΣ\u0345", "Α\u00ADΣ\u00AD", "aΣb", "aΣ", "ǅΣ", "\u02B0Σ", "Σ\u02B0", "ΣΣ", "ΑΣΣ",
        "ΑΣΣ.", "İΣ", "\U0001E900Σ", "A\u0300\u0301Σ\u0300",
    };
    for (const char* c : contextos) d.comparar(c);
    // Every code point once between a cased letter and the sigma, and once after the sigma.
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        if (es_sustituto(cp)) continue;
        const std::string c = utf8(cp);
        d.comparar("Α" + c + "Σ");
        d.comparar("ΑΣ" + c);
    }
    EXPECT_EQ(d.cuenta, 0u) << d.primeras;
}

}  // namespace
}  // namespace zenth
