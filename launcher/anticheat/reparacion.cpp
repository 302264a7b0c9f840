#include "launcher/anticheat/reparacion.h"

#include <vector>

#include "launcher/texto.h"

namespace zenth::reparacion {

std::int64_t porcentaje(std::size_t i, std::size_t total) {
    if (total == 0) return 0;
    return static_cast<std::int64_t>(static_cast<double>(i) / static_cast<double>(total) * 100.0);
}

std::string mensaje_resumen(std::int64_t restaurados, std::int64_t eliminados, std::int64_t fallos) {
    std::string m = "¡Reparación y limpieza completadas!\n"
                    "\u2728 Archivos restaurados: " + std::to_string(restaurados) + "\n"
                    "\U0001F9F9 Archivos ilegales/basura eliminados: " + std::to_string(eliminados);
    if (fallos > 0) m += "\n\u26A0\uFE0F Omitidos por estar en uso: " + std::to_string(fallos);
    return m;
}

std::string codificar_clave(std::string_view clave) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string salida;
    salida.reserve(clave.size());
    for (unsigned char c : clave) {
        const bool libre = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
        if (libre) {
            salida += static_cast<char>(c);
        } else {
            salida += '%';
            salida += HEX[c >> 4];
            salida += HEX[c & 0x0F];
        }
    }
    return salida;
}

std::optional<std::filesystem::path> ruta_local_confinada(const std::filesystem::path& carpeta,
                                                          std::string_view clave) {
    if (clave.empty() || clave.front() == '/' || clave.front() == '\\') return std::nullopt;
    std::vector<std::string_view> segmentos;
    size_t inicio = 0;
    while (inicio <= clave.size()) {
        size_t fin = clave.find_first_of("/\\", inicio);
        if (fin == std::string_view::npos) fin = clave.size();
        const auto s = clave.substr(inicio, fin - inicio);
        const bool unidad = s.size() >= 2 && s[1] == ':' &&
                            ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'));
        if (unidad) return std::nullopt;
        if (s == "..") {
            if (segmentos.empty()) return std::nullopt;
            segmentos.pop_back();
        } else if (!s.empty() && s != ".") {
            segmentos.push_back(s);
        }
        inicio = fin + 1;
    }
    if (segmentos.empty()) return std::nullopt;
    std::filesystem::path ruta = carpeta;
    for (const auto s : segmentos) ruta /= ruta_utf8(s);
    return ruta;
}

bool padre_dentro_de_carpeta(const std::filesystem::path& carpeta, const std::filesystem::path& ruta) {
    std::error_code ec;
    auto base = std::filesystem::weakly_canonical(carpeta, ec);
    if (ec) return false;
    if (base.has_parent_path() && base.filename().empty()) base = base.parent_path();
    const auto padre = std::filesystem::weakly_canonical(ruta.parent_path(), ec);
    if (ec) return false;
    // Element-wise prefix test: "/juego2" does not lie inside "/juego".
    auto p = padre.begin();
    for (auto b = base.begin(); b != base.end(); ++b, ++p) {
        if (p == padre.end() || *p != *b) return false;
    }
    return true;
}

}  // namespace zenth::reparacion
