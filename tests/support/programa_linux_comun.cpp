// What running a Linux program does alike on both builds.
#include "tests/support/programa_linux.h"

namespace zenth::pruebas {

std::optional<int> ejecutar_programa_linux(const std::vector<std::string>& argumentos,
                                           const std::filesystem::path& salida, const std::filesystem::path& errores,
                                           std::chrono::milliseconds limite) {
    ProgramaLinux programa(argumentos, salida, errores);
    return programa.esperar_fin(limite);
}

}  // namespace zenth::pruebas
