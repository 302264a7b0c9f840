#include "launcher/platform/lectura_archivo.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zenth::plataforma {
namespace {

// The answers std::filesystem::exists gives "false" to, without an error.
bool es_inexistente(int error) { return error == ENOENT || error == ENOTDIR; }

}  // namespace

ArchivoLectura::ArchivoLectura(const std::filesystem::path& ruta) noexcept {
    // Looked at before it is opened: opening a device may act on it, and here stat costs little.
    struct stat datos {};
    if (::stat(ruta.c_str(), &datos) != 0) {
        estado_ = es_inexistente(errno) ? Estado::inexistente : Estado::fallo;
        return;
    }
    if (!S_ISREG(datos.st_mode)) {
        estado_ = Estado::no_regular;
        return;
    }
    // Non-blocking, so that a FIFO put in the file's place meanwhile cannot hold the open; the
    // kind is checked again on what was opened.
    int fd;
    do {
        fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        estado_ = es_inexistente(errno) ? Estado::inexistente : Estado::fallo;
        return;
    }
    if (::fstat(fd, &datos) != 0 || !S_ISREG(datos.st_mode)) {
        ::close(fd);
        estado_ = Estado::no_regular;
        return;
    }
    descriptor_ = fd;
    tamano_ = static_cast<std::uintmax_t>(datos.st_size);
    estado_ = Estado::abierto;
}

ArchivoLectura::~ArchivoLectura() {
    if (descriptor_ >= 0) ::close(static_cast<int>(descriptor_));
}

std::optional<std::size_t> ArchivoLectura::leer(void* destino, std::size_t n) noexcept {
    if (descriptor_ < 0) return std::nullopt;
    for (;;) {
        const ssize_t leidos = ::read(static_cast<int>(descriptor_), destino, n);
        if (leidos >= 0) return static_cast<std::size_t>(leidos);
        if (errno != EINTR) return std::nullopt;
    }
}

}  // namespace zenth::plataforma
