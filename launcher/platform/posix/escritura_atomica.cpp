#include "launcher/platform/escritura_atomica.h"

#include <atomic>
#include "launcher/platform/posix/escritura_completa.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zenth::plataforma {
namespace {

std::string error_sistema(const char* que) { return std::string(que) + ": " + std::strerror(errno); }

}  // namespace

std::optional<std::string> escribir_archivo_atomico(const std::filesystem::path& destino,
                                                    std::string_view bytes) {
    // A name no other writer uses, in the destination's own folder so that the rename never
    // crosses file systems.
    static std::atomic<unsigned long> contador{0};
    const std::filesystem::path carpeta =
        destino.has_parent_path() ? destino.parent_path() : std::filesystem::path(".");
    const std::filesystem::path temporal =
        carpeta / (destino.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
                   std::to_string(contador.fetch_add(1)));

    const int fd = ::open(temporal.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return error_sistema("open");

    auto abandonar = [&](const char* que) {
        const std::string error = error_sistema(que);
        ::close(fd);
        ::unlink(temporal.c_str());
        return std::optional<std::string>(error);
    };

    if (!posix::escribir_completo(fd, bytes)) return abandonar("write");
    // The contents must be on the disk before the name points at them, or a power cut could leave
    // an empty file under the final name.
    if (::fsync(fd) != 0) return abandonar("fsync");
    if (::close(fd) != 0) {
        const std::string error = error_sistema("close");
        ::unlink(temporal.c_str());
        return error;
    }
    if (::rename(temporal.c_str(), destino.c_str()) != 0) {
        const std::string error = error_sistema("rename");
        ::unlink(temporal.c_str());
        return error;
    }
    // Make the rename itself durable; a failure here leaves a correct file, so it is not reported.
    const int fd_carpeta = ::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_carpeta >= 0) {
        ::fsync(fd_carpeta);
        ::close(fd_carpeta);
    }
    return std::nullopt;
}

}  // namespace zenth::plataforma
