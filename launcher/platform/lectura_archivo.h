// Reading one file's bytes through a single open: whether something is there, whether it is a
// regular file, its size and its bytes, all learnt from the open file. Asked by path instead,
// each of those questions makes the system find the file again; under Wine every such lookup is
// a trip to its server and, on a file system that tells letter case apart, a search of each
// folder on the way whose name is written in another case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace zenth::plataforma {

class ArchivoLectura {
public:
    enum class Estado {
        abierto,      // a regular file (links followed), open for reading
        inexistente,  // nothing at the path, as std::filesystem::exists would say
        no_regular,   // something is there, but no regular file (a folder, a FIFO, a device)
        fallo,        // it could not be opened (access denied, locked, anything else): ask by path
    };

    // Never blocks on what is not a regular file: a FIFO without a writer is seen, not waited for.
    explicit ArchivoLectura(const std::filesystem::path& ruta) noexcept;
    ~ArchivoLectura();
    ArchivoLectura(const ArchivoLectura&) = delete;
    ArchivoLectura& operator=(const ArchivoLectura&) = delete;

    Estado estado() const noexcept { return estado_; }
    // The size in bytes when the file is open.
    std::uintmax_t tamano() const noexcept { return tamano_; }
    // Up to n bytes into destino: how many came (0 at the end of the file), or nothing when the
    // read failed or the file is not open.
    std::optional<std::size_t> leer(void* destino, std::size_t n) noexcept;

private:
    std::intptr_t descriptor_ = -1;  // the descriptor (POSIX) or handle (Windows); -1 when closed
    Estado estado_ = Estado::fallo;
    std::uintmax_t tamano_ = 0;
};

}  // namespace zenth::plataforma
