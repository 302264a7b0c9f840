/*
 * Opens a path read-only and takes its kind, size and resolved path from that one descriptor, so
 * they describe the same file even if the name is reused meanwhile, except where realpath() has to
 * step in. abrir() fills the object once, leer() then reads by offset, and the destructor closes
 * the descriptor. ruta_final() opens a path just to resolve it; the two comparisons work on the
 * text alone, so links must be resolved beforehand.
 */
#include "launcher/platform/archivo_abierto.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zenth::plataforma {

namespace {

// The kernel names an open descriptor's file by its resolved path; a file removed since it was
// opened has no path left. realpath() serves where /proc is missing; it reads the name again, so
// it is only the fallback.
std::filesystem::path ruta_de_descriptor(int fd, const std::filesystem::path& ruta) {
    struct stat datos {};
    if (::fstat(fd, &datos) != 0) return {};
    // A removed file must stop here: /proc would still give its old name, with " (deleted)" added.
    if (S_ISREG(datos.st_mode) && datos.st_nlink == 0) return {};
    const std::string enlace = "/proc/self/fd/" + std::to_string(fd);
    std::string destino(PATH_MAX, '\0');
    const ssize_t largo = ::readlink(enlace.c_str(), destino.data(), destino.size());
    // readlink() cuts a long target silently, so a completely full buffer counts as truncated;
    // targets such as "pipe:[123]" lack the leading slash.
    if (largo > 0 && static_cast<size_t>(largo) < destino.size() && destino.front() == '/') {
        destino.resize(static_cast<size_t>(largo));
        return destino;
    }
    char* real = ::realpath(ruta.c_str(), nullptr);
    if (!real) return {};
    std::filesystem::path resultado(real);
    std::free(real);
    return resultado;
}

}  // namespace

std::unique_ptr<ArchivoAbierto> ArchivoAbierto::abrir(const std::filesystem::path& ruta) noexcept {
    try {
        // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
        const int fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) return nullptr;
        std::unique_ptr<ArchivoAbierto> archivo(new ArchivoAbierto);
        // From here the object owns the descriptor, so the early return below closes it too.
        archivo->manejador_ = fd;
        struct stat datos {};
        if (::fstat(fd, &datos) != 0) return nullptr;
        archivo->es_archivo_ = S_ISREG(datos.st_mode);
        if (archivo->es_archivo_) {
            archivo->tamano_ = static_cast<std::uint64_t>(datos.st_size);
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        }
        archivo->ruta_final_ = ruta_de_descriptor(fd, ruta);
        return archivo;
    } catch (...) {
        return nullptr;
    }
}

ArchivoAbierto::~ArchivoAbierto() {
    if (manejador_ >= 0) ::close(static_cast<int>(manejador_));
}

std::optional<std::size_t> ArchivoAbierto::leer(std::uint64_t desde, char* destino, std::size_t largo) const noexcept {
    for (;;) {
        // The offset travels with the call, so reads share no file position; fewer bytes than
        // asked may come.
        const ssize_t leidos = ::pread(static_cast<int>(manejador_), destino, largo, static_cast<off_t>(desde));
        if (leidos >= 0) return static_cast<std::size_t>(leidos);
        if (errno != EINTR) return std::nullopt;
    }
}

std::optional<std::filesystem::path> ruta_final(const std::filesystem::path& ruta) noexcept {
    try {
        const auto abierto = ArchivoAbierto::abrir(ruta);
        if (!abierto || abierto->ruta_final().empty()) return std::nullopt;
        return abierto->ruta_final();
    } catch (...) {
        return std::nullopt;
    }
}

bool misma_ruta_final(const std::filesystem::path& a, const std::filesystem::path& b) noexcept {
    return a.native() == b.native();
}

bool ruta_final_dentro_de(const std::filesystem::path& ruta, const std::filesystem::path& carpeta) noexcept {
    // An empty folder has no component that could differ and would match every path.
    if (carpeta.empty()) return false;
    try {
        // Compares whole components: "/a/juego" contains itself and "/a/juego/x", but not
        // "/a/juego2".
        const auto [fin_carpeta, _] = std::mismatch(carpeta.begin(), carpeta.end(), ruta.begin(), ruta.end());
        return fin_carpeta == carpeta.end();
    } catch (...) {
        return false;
    }
}

}  // namespace zenth::plataforma
