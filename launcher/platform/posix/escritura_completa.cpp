/*
 * Writes a whole buffer to a descriptor, resuming after short or interrupted writes.
 */
#include "launcher/platform/posix/escritura_completa.h"

#include <cerrno>

#include <unistd.h>

namespace zenth::plataforma::posix {

bool escribir_completo(int fd, std::string_view bytes) {
    size_t escrito = 0;
    while (escrito < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + escrito, bytes.size() - escrito);
        if (n < 0) {
            if (errno == EINTR) continue;
            // errno is still the one write set; callers build their error text from it.
            return false;
        }
        escrito += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace zenth::plataforma::posix
