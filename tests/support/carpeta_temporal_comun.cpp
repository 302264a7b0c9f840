// What the temp folder does alike on every platform.
#include "launcher/base/texto.h"
#include "tests/support/carpeta_temporal.h"

namespace zenth::pruebas {

// ruta_utf8 yields a path, so this picks the overload that does the writing and does not call
// itself.
std::filesystem::path CarpetaTemporal::escribir(const char* relativa_utf8, std::string_view contenido) const {
    return escribir(ruta_utf8(relativa_utf8), contenido);
}

std::filesystem::path CarpetaTemporal::escribir(const std::string& relativa_utf8, std::string_view contenido) const {
    return escribir(ruta_utf8(relativa_utf8), contenido);
}

bool distingue_mayusculas() {
    // Worked out once per process: writes "a" and looks for "A", which exists only where case is
    // ignored.
    static const bool distingue = [] {
        CarpetaTemporal prueba;
        prueba.escribir("a", "");
        return !std::filesystem::exists(prueba / "A");
    }();
    return distingue;
}

}  // namespace zenth::pruebas
