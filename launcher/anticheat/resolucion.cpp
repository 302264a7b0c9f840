#include "launcher/anticheat/resolucion.h"

#include <optional>
#include <string>
#include <vector>

#include "launcher/anticheat/politica.h"
#include "launcher/texto.h"

namespace zenth::anticheat {
namespace {

namespace fs = std::filesystem;

std::vector<std::string_view> componentes(std::string_view clave) {
    std::vector<std::string_view> partes;
    std::size_t inicio = 0;
    while (inicio <= clave.size()) {
        const auto barra = clave.find('/', inicio);
        const auto fin = barra == std::string_view::npos ? clave.size() : barra;
        if (fin > inicio) partes.push_back(clave.substr(inicio, fin - inicio));
        inicio = fin + 1;
    }
    return partes;
}

bool existe_nombre(const fs::path& ruta) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(ruta, ec));
}

// The entry of `carpeta` whose name equals `buscado` ignoring case; nothing when none does.
std::optional<fs::path> buscar_sin_mayusculas(const fs::path& carpeta, std::string_view buscado) {
    const std::string objetivo = minusculas(buscado);
    std::optional<fs::path> mejor;
    std::string mejor_nombre;
    std::error_code ec;
    fs::directory_iterator it(carpeta, fs::directory_options::none, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string nombre;
        try {
            nombre = texto_de_ruta(it->path().filename());
        } catch (...) {
            continue;
        }
        if (minusculas(nombre) != objetivo) continue;
        if (!mejor || nombre < mejor_nombre) {
            mejor = it->path();
            mejor_nombre = std::move(nombre);
        }
    }
    return mejor;
}

}  // namespace

fs::path resolver_ruta_entrada(const fs::path& carpeta_juego, std::string_view clave) {
    const auto partes = componentes(clave);
    fs::path escrita = carpeta_juego;
    for (const auto parte : partes) escrita /= ruta_utf8(parte);
    std::error_code ec;
    if (fs::exists(escrita, ec)) return escrita;

    fs::path actual = carpeta_juego;
    for (const auto parte : partes) {
        fs::path siguiente = actual / ruta_utf8(parte);
        if (parte != "." && parte != ".." && !existe_nombre(siguiente)) {
            auto encontrada = buscar_sin_mayusculas(actual, parte);
            if (!encontrada) return escrita;
            siguiente = std::move(*encontrada);
        }
        actual = std::move(siguiente);
    }
    return actual;
}

}  // namespace zenth::anticheat
