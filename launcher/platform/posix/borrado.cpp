#include "launcher/platform/borrado.h"

#include <unistd.h>

namespace zenth::plataforma {

// unlink(2) removes the name itself: a symbolic link goes, its target stays; a folder is refused.
bool borrar_archivo_o_enlace(const std::filesystem::path& ruta) noexcept {
    return ::unlink(ruta.c_str()) == 0;
}

}  // namespace zenth::plataforma
