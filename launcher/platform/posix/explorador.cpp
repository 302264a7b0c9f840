/*
 * Opens a folder by passing its path as text to the xdg-open helper, whose result is returned
 * unchanged.
 */
#include "launcher/platform/explorador.h"

#include "launcher/platform/posix/arranque_separado.h"

namespace zenth::plataforma {

std::optional<std::string> abrir_carpeta_en_explorador(const std::filesystem::path& carpeta) {
    return posix::abrir_con_xdg_open(carpeta.string());
}

}  // namespace zenth::plataforma
