#include "fuzz/comun.h"
#include "launcher/platform/codigo_ansi.h"
#include "launcher/settings/configuracion.h"
#include "launcher/base/texto.h"

namespace zenth::fuzz {

int configuracion(const std::uint8_t* datos, std::size_t tamano) {
    constexpr std::string_view O = "configuracion";
    const std::string_view bytes = como_texto(datos, tamano);
    const auto leida = zenth::configuracion::analizar_configuracion(bytes);
    if (!leida) return 0;
    ZENTH_EXIGIR(O, es_utf8_valido(leida->player_name), visible(leida->player_name));

    // What the launcher read, saved and read again, is what it read.
    const std::string ruta = leida->gta_path.value_or("");
    const std::string guardado = zenth::configuracion::serializar_configuracion(leida->player_name, ruta);
    for (const char c : guardado)
        ZENTH_EXIGIR(O, static_cast<unsigned char>(c) < 0x80, visible(guardado));
    const auto releida = zenth::configuracion::analizar_configuracion(guardado);
    ZENTH_EXIGIR(O, releida.has_value(), visible(guardado));
    ZENTH_EXIGIR(O, releida->player_name == leida->player_name, visible(guardado));
    ZENTH_EXIGIR(O, releida->gta_path == ruta, visible(guardado));
    return 0;
}

int configuracion_legada(const std::uint8_t* datos, std::size_t tamano) {
    constexpr std::string_view O = "configuracion_legada";
    const std::string_view bytes = como_texto(datos, tamano);
    const std::string texto = plataforma::decodificar_ansi(bytes);
    ZENTH_EXIGIR(O, es_utf8_valido(texto), visible(bytes));
    // Every byte of the code page survives the way there and back.
    ZENTH_EXIGIR(O, plataforma::codificar_ansi(texto) == bytes, visible(bytes));
    const std::string ruta = zenth::configuracion::analizar_configuracion_legada(texto);
    ZENTH_EXIGIR(O, es_utf8_valido(ruta), visible(ruta));
    // The raw bytes too: the parser must refuse what is not UTF-8, never crash on it.
    (void)zenth::configuracion::analizar_configuracion_legada(bytes);
    return 0;
}

}  // namespace zenth::fuzz
