#include "launcher/platform/archivo_registro.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "launcher/platform/posix/escritura_completa.h"

namespace zenth::plataforma {
namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

class ArchivoPosix final : public ArchivoRegistro {
public:
    explicit ArchivoPosix(int fd) : fd_(fd) {}
    bool escribir(std::string_view bytes) override { return posix::escribir_completo(fd_.fd(), bytes); }
    std::uintmax_t tamano() const override {
        struct stat st {};
        return ::fstat(fd_.fd(), &st) == 0 ? static_cast<std::uintmax_t>(st.st_size) : 0;
    }

private:
    Descriptor fd_;
};

class CarpetaPosix final : public CarpetaRegistro {
public:
    explicit CarpetaPosix(int fd) : fd_(fd) {}

    std::unique_ptr<ArchivoRegistro> abrir_archivo(const std::string& nombre, bool vaciar) override {
        // O_NONBLOCK: a FIFO without a reader fails at once (ENXIO) instead of waiting for one, and
        // one with a reader is refused just below. O_NOFOLLOW: a link fails (ELOOP).
        const int fd = ::openat(fd_.fd(), nombre.c_str(),
                                O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                                S_IRUSR | S_IWUSR);
        if (fd < 0) return nullptr;
        auto archivo = std::make_unique<ArchivoPosix>(fd);
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
        // A file an earlier launcher made readable by all becomes its owner's alone.
        if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) ::fchmod(fd, S_IRUSR | S_IWUSR);
        const int banderas = ::fcntl(fd, F_GETFL);
        if (banderas >= 0) ::fcntl(fd, F_SETFL, banderas & ~O_NONBLOCK);
        if (vaciar && ::ftruncate(fd, 0) != 0) return nullptr;
        return archivo;
    }

    bool renombrar(const std::string& de, const std::string& a) override {
        return ::renameat(fd_.fd(), de.c_str(), fd_.fd(), a.c_str()) == 0;
    }

private:
    Descriptor fd_;
};

}  // namespace

std::unique_ptr<CarpetaRegistro> CarpetaRegistro::abrir(const std::filesystem::path& ruta) {
    // A trailing "/" would have the system follow a link in the last place after all.
    const std::filesystem::path carpeta = ruta.has_filename() ? ruta : ruta.parent_path();
    std::error_code ec;
    if (carpeta.has_parent_path()) std::filesystem::create_directories(carpeta.parent_path(), ec);
    if (::mkdir(carpeta.c_str(), 0777) != 0 && errno != EEXIST) return nullptr;
    // O_NOFOLLOW with O_DIRECTORY: a link to a folder fails (ELOOP), as does anything not a folder.
    const int fd = ::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return nullptr;
    return std::make_unique<CarpetaPosix>(fd);
}

}  // namespace zenth::plataforma
