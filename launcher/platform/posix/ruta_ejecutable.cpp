#include "launcher/platform/ruta_ejecutable.h"

namespace zenth::plataforma {

std::filesystem::path ruta_ejecutable() {
    // The kernel's own link to the image it started: immune to argv[0], the working directory and
    // a shortcut (symbolic link) the player may have started it through.
    std::error_code ec;
    auto ruta = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return ruta;
}

}  // namespace zenth::plataforma
