#include "launcher/platform/archivo_privado.h"

#include "launcher/platform/posix/escritura_completa.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zenth::plataforma {

std::optional<std::string> crear_archivo_privado(const std::filesystem::path& ruta,
                                                 std::string_view bytes) {
    // O_EXCL refuses any existing name, a dangling link too; the umask can only take bits away
    // from 0600, never add them.
    const int fd = ::open(ruta.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          S_IRUSR | S_IWUSR);
    if (fd < 0) return std::string(std::strerror(errno));
    const auto abandonar = [&] {
        const std::string error = std::strerror(errno);
        ::close(fd);
        ::unlink(ruta.c_str());
        return std::optional<std::string>(error);
    };
    if (!posix::escribir_completo(fd, bytes)) return abandonar();
    if (::fsync(fd) != 0) return abandonar();
    if (::close(fd) != 0) {
        const std::string error = std::strerror(errno);
        ::unlink(ruta.c_str());
        return error;
    }
    return std::nullopt;
}

}  // namespace zenth::plataforma
