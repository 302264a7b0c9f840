// A fresh folder under the system's temp directory, removed with everything in it at the end.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace zenth::pruebas {

class CarpetaTemporal {
public:
    CarpetaTemporal();
    ~CarpetaTemporal();
    CarpetaTemporal(const CarpetaTemporal&) = delete;
    CarpetaTemporal& operator=(const CarpetaTemporal&) = delete;

    const std::filesystem::path& ruta() const { return ruta_; }
    std::filesystem::path operator/(const std::filesystem::path& p) const { return ruta_ / p; }

    // Writes bytes to a file below the folder, creating its parent folders.
    std::filesystem::path escribir(const std::filesystem::path& relativa, std::string_view contenido) const;

private:
    std::filesystem::path ruta_;
};

std::string leer_archivo(const std::filesystem::path& ruta);

// POSIX file modes (chmod). Windows has none: hay_modos_de_archivo() is false there and
// cambiar_modo does nothing.
bool hay_modos_de_archivo();
bool cambiar_modo(const std::filesystem::path& ruta, unsigned modo);

}  // namespace zenth::pruebas
