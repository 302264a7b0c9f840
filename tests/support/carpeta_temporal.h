// A fresh folder under the system's temp directory, removed with everything in it at the end.
#pragma once

#include <filesystem>
#include <optional>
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

    // Writes bytes to a file below the folder, creating its parent folders. A relative path given
    // as narrow text is UTF-8, as everywhere in the launcher (a plain std::filesystem::path
    // conversion would read it in the ANSI code page on Windows).
    std::filesystem::path escribir(const std::filesystem::path& relativa, std::string_view contenido) const;
    std::filesystem::path escribir(const char* relativa_utf8, std::string_view contenido) const;
    std::filesystem::path escribir(const std::string& relativa_utf8, std::string_view contenido) const;

private:
    std::filesystem::path ruta_;
};

std::string leer_archivo(const std::filesystem::path& ruta);

// POSIX file modes (chmod). Windows has none: hay_modos_de_archivo() is false there and
// cambiar_modo does nothing.
bool hay_modos_de_archivo();
bool cambiar_modo(const std::filesystem::path& ruta, unsigned modo);

// Symbolic links, where the system can make them. Wine's CreateSymbolicLinkW reports success and
// makes nothing, and Windows refuses unprivileged links outside Developer Mode, so tests of how
// links are handled skip where hay_enlaces_simbolicos() is false (asked once per process).
// crear_enlace throws std::filesystem::filesystem_error when the link cannot be made.
bool hay_enlaces_simbolicos();

// Whether the temp folder's file system tells "a" from "A" (ext4 does; NTFS, and Wine's view of
// any folder, do not). Tests that need twin names skip where it does not.
bool distingue_mayusculas();
void crear_enlace(const std::filesystem::path& destino, const std::filesystem::path& enlace);
void crear_enlace_carpeta(const std::filesystem::path& destino, const std::filesystem::path& enlace);

// A symbolic link wherever one can be had: where hay_enlaces_simbolicos() is false because this is
// Wine, the host's own link, made by the host's ln (Wine follows the host's links as the host
// does, so a program under Wine meets them in any folder it is given). False when neither works.
// Not a replacement for crear_enlace: code that asks Windows whether an entry is a link does not
// see the host's links as such under Wine.
bool crear_enlace_si_se_puede(const std::filesystem::path& destino, const std::filesystem::path& enlace);

// A junction (an NTFS mount point) at `union_` leading to the folder `destino`: Windows' other kind
// of link, which needs no privilege. False where the system has none (POSIX) or makes none.
bool crear_union(const std::filesystem::path& destino, const std::filesystem::path& union_);

// The short (8.3) name the file system keeps for an existing file, as the system reports it, when
// it keeps one that differs from the long name; nullopt on POSIX and where none is kept.
std::optional<std::string> nombre_corto(const std::filesystem::path& archivo);

}  // namespace zenth::pruebas
