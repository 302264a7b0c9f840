// The support log's folder and file, opened so that the log never writes anywhere but a plain file
// in a plain folder: no link is followed (a "logs" link would make the rotation replace a file
// elsewhere; a "launcher.log" link would append to the file it points at), and anything else under
// the file's name (a FIFO, a device, a folder) is refused without blocking. The file is created
// readable and writable by its owner only, like the private key: the log tells what a player did.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace zenth::plataforma {

class ArchivoRegistro {
public:
    virtual ~ArchivoRegistro() = default;
    // Appends every byte; false when they could not all be written.
    virtual bool escribir(std::string_view bytes) = 0;
    // The file's size now.
    virtual std::uintmax_t tamano() const = 0;
};

// A folder held open for the life of the log, so the names below are always looked up in it.
class CarpetaRegistro {
public:
    // Makes the folder when missing (its parents too) and opens it; nullptr when it is not a plain
    // folder (a link to one included) or cannot be made or opened.
    static std::unique_ptr<CarpetaRegistro> abrir(const std::filesystem::path& carpeta);

    virtual ~CarpetaRegistro() = default;
    // Opens the file `nombre` in the folder for appending, making it owner-only when missing;
    // `vaciar` empties it. nullptr when it cannot, or when the name holds anything but a plain file.
    virtual std::unique_ptr<ArchivoRegistro> abrir_archivo(const std::string& nombre, bool vaciar) = 0;
    // Renames the name `de` to `a` in the folder, replacing what `a` names (the names themselves,
    // never what a link points at). False when it could not.
    virtual bool renombrar(const std::string& de, const std::string& a) = 0;
};

}  // namespace zenth::plataforma
