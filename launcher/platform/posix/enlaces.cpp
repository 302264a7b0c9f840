#include "launcher/platform/enlaces.h"

namespace zenth::plataforma {

// POSIX has only symbolic links; the listing usually carries the entry's kind already, so this
// costs no extra system call.
bool es_enlace(const std::filesystem::directory_entry& entrada) noexcept {
    std::error_code ec;
    return entrada.is_symlink(ec) && !ec;
}

}  // namespace zenth::plataforma
