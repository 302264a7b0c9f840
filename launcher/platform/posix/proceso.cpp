/*
 * Starts a program with one argument through the detached-start helper, putting the program's path
 * before any failure reason.
 */
#include "launcher/platform/proceso.h"

#include "launcher/platform/posix/arranque_separado.h"

namespace zenth::plataforma {

std::optional<std::string> iniciar_proceso_independiente(const std::filesystem::path& programa,
                                                         const std::string& argumento) {
    // Everything the children need is prepared before forking.
    std::string ruta = programa.string();
    // argv needs writable char pointers, so the const argument is copied; both strings must
    // outlive the call below.
    std::string arg = argumento;
    char* argv[] = {ruta.data(), arg.data(), nullptr};
    if (const auto motivo = posix::arrancar_separado(ruta.c_str(), argv, posix::SalidaEstandar::heredada))
        return "No se pudo iniciar " + ruta + ": " + *motivo;
    return std::nullopt;
}

}  // namespace zenth::plataforma
