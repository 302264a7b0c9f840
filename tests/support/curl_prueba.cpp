#include "tests/support/curl_prueba.h"

#include <sstream>

#include "tests/support/carpeta_temporal.h"
#include "tests/support/programa_linux.h"

namespace zenth::pruebas {
namespace {

constexpr const char* PROGRAMA_CURL = "/usr/bin/curl";

bool iguales_sin_mayusculas(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string sin_fin_de_linea(std::string s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

}  // namespace

bool hay_curl() { return hay_programas_linux() && std::filesystem::exists(ruta_local(PROGRAMA_CURL)); }

std::optional<std::string> RespuestaCurl::cabecera(std::string_view nombre) const {
    for (const auto& [k, v] : cabeceras)
        if (iguales_sin_mayusculas(k, nombre)) return v;
    return std::nullopt;
}

RespuestaCurl pedir_con_curl(const std::filesystem::path& ca, const std::vector<std::string>& urls,
                             const std::vector<std::string>& cabeceras, const std::vector<std::string>& opciones) {
    CarpetaTemporal carpeta;
    std::vector<std::string> argumentos = {PROGRAMA_CURL, "-sS", "--cacert", ruta_linux(ca),
                                           "-D", ruta_linux(carpeta / "cabeceras"),
                                           "-w", "%{http_code} %{http_version} %{num_connects}\\n",
                                           "--max-time", "30"};
    for (const auto& c : cabeceras) argumentos.insert(argumentos.end(), {"-H", c});
    argumentos.insert(argumentos.end(), opciones.begin(), opciones.end());
    for (size_t i = 0; i < urls.size(); ++i) {
        carpeta.escribir("cuerpo" + std::to_string(i), "");
        argumentos.insert(argumentos.end(), {"-o", ruta_linux(carpeta / ("cuerpo" + std::to_string(i))), urls[i]});
    }
    RespuestaCurl r;
    const auto codigo =
        ejecutar_programa_linux(argumentos, carpeta / "salida", carpeta / "errores", std::chrono::seconds(60));
    r.codigo = codigo.value_or(-1);
    r.errores = leer_archivo(carpeta / "errores");
    std::istringstream salida(leer_archivo(carpeta / "salida"));
    for (std::string linea; std::getline(salida, linea);) {
        std::istringstream campos(linea);
        int conexiones = 0;
        campos >> r.estado >> r.version >> conexiones;
        r.conexiones += conexiones;
    }
    // Every answer's header block is in the file, one after another: the last one counts.
    std::istringstream bloque(leer_archivo(carpeta / "cabeceras"));
    for (std::string linea; std::getline(bloque, linea);) {
        linea = sin_fin_de_linea(linea);
        if (linea.rfind("HTTP/", 0) == 0) {
            r.cabeceras.clear();
            continue;
        }
        const size_t dos_puntos = linea.find(':');
        if (dos_puntos == std::string::npos) continue;
        size_t valor = dos_puntos + 1;
        while (valor < linea.size() && linea[valor] == ' ') ++valor;
        r.cabeceras.emplace_back(linea.substr(0, dos_puntos), linea.substr(valor));
    }
    for (size_t i = 0; i < urls.size(); ++i) r.cuerpos.push_back(leer_archivo(carpeta / ("cuerpo" + std::to_string(i))));
    return r;
}

}  // namespace zenth::pruebas
