/*
 * Makes a uniquely named folder for a test, writes files into it and removes the whole tree when
 * the object goes away, using POSIX calls and std::filesystem. The free functions beside it change
 * modes, make links and read files at whatever path they are given, and share no state with the
 * folder. Questions that have no POSIX counterpart get a fixed answer: no junction is made and no
 * short name is found.
 */
#include "tests/support/carpeta_temporal.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include <stdlib.h>
#include <sys/stat.h>

namespace zenth::pruebas {

CarpetaTemporal::CarpetaTemporal() {
    // mkdtemp replaces the X's inside this buffer, so the string must be writable and holds the
    // real path afterwards.
    std::string plantilla = (std::filesystem::temp_directory_path() / "zenth-test-XXXXXX").string();
    if (mkdtemp(plantilla.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    ruta_ = plantilla;
}

CarpetaTemporal::~CarpetaTemporal() {
    // Errors go into ec instead of being thrown, since this runs in a destructor.
    std::error_code ec;
    // Tests make folders unreadable on purpose; give them back before removing.
    for (auto it = std::filesystem::recursive_directory_iterator(
             ruta_, std::filesystem::directory_options::skip_permission_denied, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // is_directory follows links, so links are left out: chmod would change the folder they
        // lead to, perhaps outside this tree. The mode is set before increment, which is what
        // opens the folder.
        if (it->is_directory(ec) && !it->is_symlink(ec)) chmod(it->path().c_str(), 0700);
    }
    chmod(ruta_.c_str(), 0700);
    std::filesystem::remove_all(ruta_, ec);
}

std::filesystem::path CarpetaTemporal::escribir(const std::filesystem::path& relativa,
                                                std::string_view contenido) const {
    // Has to be a relative path: joining an absolute one would drop ruta_ and write elsewhere.
    const auto destino = ruta_ / relativa;
    std::filesystem::create_directories(destino.parent_path());
    std::ofstream out(destino, std::ios::binary | std::ios::trunc);
    out.write(contenido.data(), static_cast<std::streamsize>(contenido.size()));
    // A file that could not be opened also ends up here, as the stream stays failed through write.
    if (!out) throw std::runtime_error("cannot write " + destino.string());
    return destino;
}

bool hay_modos_de_archivo() { return true; }

bool cambiar_modo(const std::filesystem::path& ruta, unsigned modo) { return chmod(ruta.c_str(), modo) == 0; }

bool hay_enlaces_simbolicos() { return true; }

void crear_enlace(const std::filesystem::path& destino, const std::filesystem::path& enlace) {
    std::filesystem::create_symlink(destino, enlace);
}

void crear_enlace_carpeta(const std::filesystem::path& destino, const std::filesystem::path& enlace) {
    std::filesystem::create_directory_symlink(destino, enlace);
}

bool crear_enlace_si_se_puede(const std::filesystem::path& destino, const std::filesystem::path& enlace) {
    std::error_code ec;
    std::filesystem::create_symlink(destino, enlace, ec);
    return !ec;
}

bool crear_union(const std::filesystem::path&, const std::filesystem::path&) { return false; }

std::optional<std::string> nombre_corto(const std::filesystem::path&) { return std::nullopt; }

// A missing file gives an empty string, the same as an empty file.
std::string leer_archivo(const std::filesystem::path& ruta) {
    std::ifstream in(ruta, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace zenth::pruebas
