#include "tests/support/recursos_proceso.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace zenth::pruebas {

std::size_t archivos_abiertos() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;  // the listing's own descriptor included, every time alike
}

std::optional<std::size_t> memoria_pico_kb() {
    std::ifstream status("/proc/self/status");
    std::string linea;
    while (std::getline(status, linea))
        if (linea.rfind("VmHWM:", 0) == 0) return std::stoul(linea.substr(6));
    return std::nullopt;
}

}  // namespace zenth::pruebas
