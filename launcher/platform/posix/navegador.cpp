#include "launcher/platform/navegador.h"

#include <cstdlib>
#include <string_view>

#include <unistd.h>

#include "launcher/platform/posix/arranque_separado.h"

namespace zenth::plataforma::detalle {
namespace {

// The desktop's own opener, found in PATH as a shell would.
std::optional<std::string> buscar_en_path(std::string_view programa) {
    const char* path = std::getenv("PATH");
    std::string_view resto = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const auto dos_puntos = resto.find(':');
        std::string carpeta(resto.substr(0, dos_puntos));
        if (carpeta.empty()) carpeta = ".";
        const std::string candidato = carpeta + "/" + std::string(programa);
        if (::access(candidato.c_str(), X_OK) == 0) return candidato;
        if (dos_puntos == std::string_view::npos) return std::nullopt;
        resto.remove_prefix(dos_puntos + 1);
    }
}

}  // namespace

std::optional<std::string> abrir_en_navegador_del_sistema(const std::string& direccion) {
    const auto programa = buscar_en_path("xdg-open");
    if (!programa) return std::string("no se encontró xdg-open");
    std::string nombre = "xdg-open";
    std::string argumento = direccion;
    char* argv[] = {nombre.data(), argumento.data(), nullptr};
    // Detached and without a shell: the browser that xdg-open starts must not be the launcher's
    // child, and the address reaches it as one argument, never as shell text.
    if (const auto motivo = posix::arrancar_separado(programa->c_str(), argv, posix::SalidaEstandar::nula))
        return "no se pudo iniciar xdg-open: " + *motivo;
    return std::nullopt;
}

}  // namespace zenth::plataforma::detalle
