#include "launcher/platform/navegador.h"

#include <mutex>
#include <utility>

namespace zenth::plataforma {
namespace {

std::mutex mutex_abridor;
AbridorNavegador abridor_sustituto;  // guarded by mutex_abridor

bool empieza_por_sin_mayusculas(const std::string& texto, const std::string& prefijo) {
    if (texto.size() < prefijo.size()) return false;
    for (std::size_t i = 0; i < prefijo.size(); ++i) {
        char c = texto[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        if (c != prefijo[i]) return false;
    }
    return true;
}

}  // namespace

bool es_direccion_web(const std::string& direccion) {
    std::size_t inicio = 0;
    if (empieza_por_sin_mayusculas(direccion, "http://"))
        inicio = 7;
    else if (empieza_por_sin_mayusculas(direccion, "https://"))
        inicio = 8;
    else
        return false;
    // The text goes to the shell or to xdg-open as one argument: nothing in it may read as a
    // second one, or as a quote or variable to a program that passes it on through a shell.
    for (const char c : direccion) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7F || c == '"' || c == '\'' || c == '`' || c == '\\' || c == '<' || c == '>' ||
            c == '^' || c == '|' || c == '{' || c == '}')
            return false;
    }
    // A host must follow: "http:///x" and "http://?x" name none.
    const std::size_t fin_autoridad = direccion.find_first_of("/?#", inicio);
    std::string autoridad = direccion.substr(inicio, fin_autoridad == std::string::npos ? std::string::npos
                                                                                       : fin_autoridad - inicio);
    if (const auto arroba = autoridad.rfind('@'); arroba != std::string::npos) autoridad.erase(0, arroba + 1);
    return !autoridad.empty() && autoridad[0] != ':';
}

std::optional<std::string> abrir_en_navegador(const std::string& direccion) {
    if (!es_direccion_web(direccion)) return std::string("la dirección no es una página web (http o https)");
    AbridorNavegador sustituto;
    {
        std::lock_guard lock(mutex_abridor);
        sustituto = abridor_sustituto;
    }
    if (sustituto) return sustituto(direccion);
    return detalle::abrir_en_navegador_del_sistema(direccion);
}

void sustituir_navegador(AbridorNavegador abridor) {
    std::lock_guard lock(mutex_abridor);
    abridor_sustituto = std::move(abridor);
}

}  // namespace zenth::plataforma
