#include "launcher/platform/script_actualizacion.h"

#include "launcher/platform/posix/arranque_separado.h"

namespace zenth::plataforma {

FormaScript forma_script_actualizacion() {
    return FormaScript::Sh;
}

std::string ruta_para_script(const std::filesystem::path& ruta) {
    const auto u8 = ruta.u8string();
    return std::string(u8.begin(), u8.end());
}

std::optional<std::string> bytes_script_actualizacion(std::string_view texto_utf8, const std::vector<std::string>&) {
    return std::string(texto_utf8);
}

std::optional<std::string> comando_espera_para_script() { return std::string("sleep 1"); }

std::optional<std::string> iniciar_script_actualizacion(const std::filesystem::path& script) {
    std::string ruta = script.string();
    std::string sh = "sh";
    char* argv[] = {sh.data(), ruta.data(), nullptr};
    // The launcher ends right after: nothing of its terminal or output files is left to the script
    // or to the new launcher it starts.
    if (const auto motivo = posix::arrancar_separado("/bin/sh", argv, posix::SalidaEstandar::nula))
        return "/bin/sh: " + *motivo;
    return std::nullopt;
}

}  // namespace zenth::plataforma
