#include "tests/support/programa_linux.h"

#include <csignal>

#include "tests/support/proceso_hijo.h"

namespace zenth::pruebas {

bool hay_programas_linux() { return true; }

std::string ruta_linux(const std::filesystem::path& ruta) { return std::filesystem::absolute(ruta).string(); }

std::filesystem::path ruta_local(const std::string& ruta_linux) { return ruta_linux; }

struct ProgramaLinux::Impl {
    ProcesoHijo proceso;
};

ProgramaLinux::ProgramaLinux(const std::vector<std::string>& argumentos, const std::filesystem::path& salida,
                             const std::filesystem::path& errores)
    : impl_(new Impl{ProcesoHijo(argumentos, {}, salida, errores)}) {}

ProgramaLinux::~ProgramaLinux() = default;  // ProcesoHijo kills and reaps what still runs

long ProgramaLinux::pid() const { return impl_->proceso.pid(); }

void ProgramaLinux::senal(int numero) { impl_->proceso.senal(numero); }

std::optional<int> ProgramaLinux::esperar_fin(std::chrono::milliseconds limite) {
    return impl_->proceso.esperar_fin(limite);
}

}  // namespace zenth::pruebas
