#include <cstring>

#include <nlohmann/json.hpp>

#include "fuzz/comun.h"
#include "launcher/base/llamada_ui.h"
#include "launcher/settings/configuracion.h"

namespace zenth::fuzz {

int literal_json(const std::uint8_t* datos, std::size_t tamano) {
    constexpr std::string_view O = "literal_json";
    const std::string_view texto = como_texto(datos, tamano);
    const std::string esperado = utf8_con_sustitucion(texto);

    // For the page: printable ASCII only (so U+2028 and U+2029 cannot end a script line) and no
    // angle bracket (so "</script>" cannot appear), and it reads back as the text.
    const std::string literal = zenth::literal_json(texto);
    for (const char ch : literal) {
        const auto c = static_cast<unsigned char>(ch);
        ZENTH_EXIGIR(O, c >= 0x20 && c < 0x7F && ch != '<' && ch != '>', visible(literal));
    }
    const auto leido = nlohmann::json::parse(literal, nullptr, false);
    ZENTH_EXIGIR(O, leido.is_string(), visible(literal));
    ZENTH_EXIGIR(O, leido.get<std::string>() == esperado, visible(texto) + " -> " + visible(literal));

    // For the settings file: ASCII, and the same text back.
    const std::string cadena = zenth::configuracion::cadena_json_ascii(texto);
    for (const char ch : cadena) ZENTH_EXIGIR(O, static_cast<unsigned char>(ch) < 0x80, visible(cadena));
    const auto leida = nlohmann::json::parse(cadena, nullptr, false);
    ZENTH_EXIGIR(O, leida.is_string() && leida.get<std::string>() == esperado, visible(cadena));

    // In a call: the literal is the whole argument, whatever follows it.
    std::int64_t numero = -1;
    if (tamano >= sizeof numero) std::memcpy(&numero, datos, sizeof numero);
    const std::string script = script_llamada("mostrar", {texto, numero});
    ZENTH_EXIGIR(O, script == "mostrar(" + literal + ", " + std::to_string(numero) + ");", visible(script));
    return 0;
}

}  // namespace zenth::fuzz
