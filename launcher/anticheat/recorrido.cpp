#include "launcher/anticheat/recorrido.h"

#include <vector>

#include "launcher/platform/listado_carpeta.h"
#include "launcher/base/texto.h"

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
    for (auto& entrada : plataforma::listar_carpeta(carpeta.ruta)) {
        if (entrada.carpeta && entrada.enlace) continue;  // a link to a folder: never entered, never judged
        fs::path nombre = entrada.ruta.filename();
        if (entrada.carpeta) {
            subcarpetas.push_back({std::move(entrada.ruta), carpeta.relativa / nombre});
        } else {
            archivos.push_back({std::move(entrada.ruta), carpeta.relativa / nombre, nombre_de(nombre), entrada.enlace});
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
