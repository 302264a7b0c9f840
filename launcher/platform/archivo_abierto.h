// Files judged by what the system really opened rather than by the name asked for. A name can
// reach a file in more ways than its text shows: links, and on Windows short (8.3) names, case,
// and names the system rewrites before opening. Opening first and then asking the open file where
// it is settles every one of them, and reading from that same handle leaves no gap between the
// check and the bytes served.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

namespace zenth::plataforma {

class ArchivoAbierto {
public:
    // Opens for reading whatever the system finds at `ruta`, following links as any open does; a
    // folder opens too, so that where it leads can be judged. nullptr when nothing opens there.
    // Never waits on a pipe or a device, and never throws.
    static std::unique_ptr<ArchivoAbierto> abrir(const std::filesystem::path& ruta) noexcept;

    ArchivoAbierto(const ArchivoAbierto&) = delete;
    ArchivoAbierto& operator=(const ArchivoAbierto&) = delete;
    ~ArchivoAbierto();

    // Where the open file really is: absolute, every link resolved, every name as the file system
    // stores it (the long name, its own case). Empty when the system cannot tell.
    const std::filesystem::path& ruta_final() const { return ruta_final_; }
    // A regular file on disk: not a folder, a device or a pipe.
    bool es_archivo() const { return es_archivo_; }
    std::uint64_t tamano() const { return tamano_; }
    // Reads up to `largo` bytes from offset `desde` into `destino`: the count read (0 at the end),
    // or nullopt on a read error. Reads at explicit offsets, so calls need no order.
    std::optional<std::size_t> leer(std::uint64_t desde, char* destino, std::size_t largo) const noexcept;

private:
    ArchivoAbierto() = default;
    std::intptr_t manejador_ = -1;
    std::filesystem::path ruta_final_;
    bool es_archivo_ = false;
    std::uint64_t tamano_ = 0;
};

// The final path of an existing folder or file, as ArchivoAbierto::ruta_final gives it; nullopt
// when it cannot be opened or the system cannot tell.
std::optional<std::filesystem::path> ruta_final(const std::filesystem::path& ruta) noexcept;

// Final paths compared as the file system compares names: byte for byte on POSIX, whole and
// without case on Windows.
bool misma_ruta_final(const std::filesystem::path& a, const std::filesystem::path& b) noexcept;
// True when `ruta` is `carpeta` or lies anywhere below it.
bool ruta_final_dentro_de(const std::filesystem::path& ruta, const std::filesystem::path& carpeta) noexcept;

}  // namespace zenth::plataforma
