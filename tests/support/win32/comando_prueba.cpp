#include "tests/support/comando_prueba.h"

#include <stdexcept>

#include "launcher/base/texto.h"

namespace zenth::pruebas {

// One word per argument: the command line then holds no quotes for cmd.exe to strip, which
// Wine's cmd and Windows' do by different rules. So the file's path may not hold a space.
std::vector<std::string> comando_uuid(const std::string& uuid) {
    return {"cmd.exe", "/c", "echo", "UUID&", "echo", uuid};
}

std::vector<std::string> comando_uuid_de_archivo(const std::filesystem::path& archivo) {
    const std::string ruta = texto_de_ruta(archivo);
    if (ruta.find(' ') != std::string::npos) throw std::invalid_argument("a path with spaces: " + ruta);
    return {"cmd.exe", "/c", "echo", "UUID&", "type", ruta};
}

}  // namespace zenth::pruebas
