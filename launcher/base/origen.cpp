#include "launcher/base/origen.h"

#include <algorithm>

namespace zenth {

std::string origen_url(std::string_view url) {
    const auto esquema = url.find("://");
    if (esquema == std::string_view::npos || esquema == 0) return {};
    const auto inicio = esquema + 3;
    auto fin = url.find_first_of("/?#", inicio);
    if (fin == std::string_view::npos) fin = url.size();
    std::string_view autoridad = url.substr(inicio, fin - inicio);
    if (const auto arroba = autoridad.rfind('@'); arroba != std::string_view::npos)
        autoridad.remove_prefix(arroba + 1);
    if (autoridad.empty()) return {};
    std::string origen = std::string(url.substr(0, esquema)) + "://" + std::string(autoridad);
    std::transform(origen.begin(), origen.end(), origen.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return origen;
}

bool es_del_origen(std::string_view uri, std::string_view origen) {
    if (origen.empty() || uri.size() < origen.size()) return false;
    const auto minuscula = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    const bool igual = std::equal(origen.begin(), origen.end(), uri.begin(), [&](unsigned char a, unsigned char b) {
        return minuscula(a) == minuscula(b);
    });
    if (!igual) return false;
    return uri.size() == origen.size() || uri[origen.size()] == '/' || uri[origen.size()] == '?' ||
           uri[origen.size()] == '#';
}

}  // namespace zenth
