/*
 * Passes arbitrary bytes as a command's output to hwid_de_salida and checks that it gives 64
 * lower-case hex digits or the fallback, then that a failed or timed-out run gives the fallback.
 */
#include "fuzz/comun.h"
#include "launcher/base/texto.h"
#include "launcher/web/verificacion.h"

namespace zenth::fuzz {

int hwid(const std::uint8_t* datos, std::size_t tamano) {
    constexpr std::string_view O = "hwid";
    plataforma::SalidaComando salida;
    salida.iniciado = true;
    salida.codigo_salida = 0;
    salida.salida = std::string(como_texto(datos, tamano));
    const std::string id = web::hwid_de_salida(salida);

    // Empty output has no '\n' either, so it must give the fallback too.
    const bool desconocido = !es_utf8_valido(salida.salida) || salida.salida.find('\n') == std::string::npos;
    ZENTH_EXIGIR(O, (id == web::HWID_DESCONOCIDO) == desconocido, visible(salida.salida));
    if (!desconocido) {
        ZENTH_EXIGIR(O, id.size() == 64, id);
        for (const char c : id) ZENTH_EXIGIR(O, (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'), id);
    }

    // Whatever it printed, a command that failed gives the fallback.
    salida.codigo_salida = 1;
    ZENTH_EXIGIR(O, web::hwid_de_salida(salida) == web::HWID_DESCONOCIDO, "exit 1");
    // Back to 0, so that agotado alone has to force the fallback.
    salida.codigo_salida = 0;
    salida.agotado = true;
    ZENTH_EXIGIR(O, web::hwid_de_salida(salida) == web::HWID_DESCONOCIDO, "killed");
    return 0;
}

}  // namespace zenth::fuzz
