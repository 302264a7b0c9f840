#include "launcher/platform/proceso.h"

#include "launcher/platform/win32/arranque.h"
#include "launcher/platform/win32/texto_windows.h"

namespace zenth::plataforma {

std::optional<std::string> iniciar_proceso_independiente(const std::filesystem::path& programa,
                                                         const std::string& argumento) {
    // The program's own path as argv[0], then the one argument, quoted so that spaces, quotes and
    // trailing backslashes reach it unchanged.
    const std::wstring linea = win32::argumento_entre_comillas(programa.native()) + L" " +
                               win32::argumento_entre_comillas(win32::a_utf16(argumento));
    if (const auto motivo = win32::arrancar_sin_esperar(programa.native(), linea, {}, true)) {
        std::string ruta;
        try {
            ruta = win32::a_utf8(programa.native());
        } catch (...) {
        }
        return "No se pudo iniciar " + ruta + ": " + *motivo;
    }
    return std::nullopt;
}

}  // namespace zenth::plataforma
