#include "launcher/anticheat/recorrido.h"

#include <vector>

#include "launcher/platform/enlaces.h"
#include "launcher/texto.h"

namespace zenth::anticheat {
namespace {

namespace fs = std::filesystem;

struct Carpeta {
    fs::path ruta;
    fs::path relativa;
};

std::string nombre_de(const fs::path& nombre) {
    try {
        return texto_de_ruta(nombre);
    } catch (...) {
    }
    // A name the system cannot render as UTF-8 (a lone surrogate on Windows) is still judged,
    // under the platform's own rendering, or under no name at all.
    try {
        return nombre.string();
    } catch (...) {
        return {};
    }
}

// Lists one folder whole. A listing error ends the folder's listing (an unreadable folder gives
// nothing); an entry whose kind cannot be read any more is taken for a file, like any name that is
// not a folder.
void listar(const Carpeta& carpeta, std::vector<EntradaRecorrido>& archivos, std::vector<Carpeta>& subcarpetas) {
    std::error_code ec;
    fs::directory_iterator it(carpeta.ruta, fs::directory_options::none, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::directory_entry& entrada = *it;
        const fs::path nombre = entrada.path().filename();
        const bool enlace = plataforma::es_enlace(entrada);
        std::error_code ec_tipo;
        const bool carpeta_real = entrada.is_directory(ec_tipo) && !ec_tipo;
        if (carpeta_real && enlace) continue;  // a link to a folder: never entered, never judged
        if (carpeta_real) {
            subcarpetas.push_back({entrada.path(), carpeta.relativa / nombre});
        } else {
            archivos.push_back({entrada.path(), carpeta.relativa / nombre, nombre_de(nombre), enlace});
        }
    }
}

}  // namespace

bool recorrer_archivos(const fs::path& raiz, const std::function<bool(const EntradaRecorrido&)>& visitante) {
    std::vector<Carpeta> pendientes{{raiz, fs::path()}};
    std::vector<EntradaRecorrido> archivos;
    std::vector<Carpeta> subcarpetas;
    while (!pendientes.empty()) {
        const Carpeta actual = std::move(pendientes.back());
        pendientes.pop_back();
        archivos.clear();
        subcarpetas.clear();
        listar(actual, archivos, subcarpetas);
        for (const auto& archivo : archivos) {
            if (!visitante(archivo)) return false;
        }
        // Last pushed, first walked: the subfolders go in listing order.
        for (auto it = subcarpetas.rbegin(); it != subcarpetas.rend(); ++it) pendientes.push_back(std::move(*it));
    }
    return true;
}

}  // namespace zenth::anticheat
