/*
 * Turns a slash-separated key into a path below a folder, tolerating differences in letter case.
 * The path as written is tested first; only when nothing exists there does a depth-first search
 * try the case variants of each component. Those variants come from folder listings kept in
 * `listados_` for the life of the resolver, so files added later under another case can go unseen
 * by it.
 */
#include "launcher/anticheat/resolucion.h"

#include <algorithm>

#include "launcher/anticheat/politica.h"
#include "launcher/base/texto.h"

namespace zenth::anticheat {
namespace {

namespace fs = std::filesystem;

// Empty pieces are dropped: "/data//gta.dat" gives "data" and "gta.dat". The views point into
// `clave`, whose text must outlive them.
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

// Looks at the link itself, so a dangling link counts as a name here; resolver_desde turns it down
// if it is the last component.
bool existe_nombre(const fs::path& ruta) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(ruta, ec));
}

}  // namespace

const ResolutorRutas::Listado& ResolutorRutas::listado(const fs::path& carpeta) {
    const auto [it, nuevo] = listados_.try_emplace(carpeta.native());
    // A folder that could not be read is remembered too, as an empty listing.
    if (!nuevo) return it->second;
    Listado& listado = it->second;
    std::error_code ec;
    fs::directory_iterator entrada(carpeta, fs::directory_options::none, ec);
    for (; !ec && entrada != fs::directory_iterator(); entrada.increment(ec)) {
        std::string nombre;
        try {
            nombre = texto_de_ruta(entrada->path().filename());
        } catch (...) {
            continue;  // a name that has no UTF-8 form cannot be written in a key
        }
        std::string clave = minusculas(nombre);
        listado[std::move(clave)].emplace_back(std::move(nombre), entrada->path());
    }
    // Directory order is arbitrary; sorting makes the choice among variants repeatable.
    for (auto& [clave, nombres] : listado) std::sort(nombres.begin(), nombres.end());
    return listado;
}

// The exact name first when it exists, then the names that differ from it only in case.
std::vector<fs::path> ResolutorRutas::candidatos(const fs::path& carpeta, std::string_view nombre) {
    std::vector<fs::path> out;
    fs::path exacta = carpeta / ruta_utf8(nombre);
    if (existe_nombre(exacta)) out.push_back(std::move(exacta));
    const Listado& nombres = listado(carpeta);
    const auto it = nombres.find(minusculas(nombre));
    if (it == nombres.end()) return out;
    for (const auto& [escrito, ruta] : it->second) {
        if (escrito != nombre) out.push_back(ruta);
    }
    return out;
}

// Depth-first over the case variants of the remaining components.
std::optional<fs::path> ResolutorRutas::resolver_desde(const fs::path& actual, const std::vector<std::string_view>& partes,
                                                       std::size_t k) {
    if (k == partes.size()) return actual;
    const auto parte = partes[k];
    // Directory listings leave out the dot entries, so these are joined as they stand.
    if (parte == "." || parte == "..") return resolver_desde(actual / ruta_utf8(parte), partes, k + 1);
    for (const auto& candidato : candidatos(actual, parte)) {
        if (k + 1 == partes.size()) {
            std::error_code ec;
            if (fs::exists(candidato, ec)) return candidato;
            continue;
        }
        // With "data" empty beside "Data/GTA.dat", the key "data/gta.dat" fails under "data", then
        // the loop goes on to "Data".
        if (auto hallada = resolver_desde(candidato, partes, k + 1)) return hallada;
    }
    return std::nullopt;
}

fs::path ResolutorRutas::ruta_escrita(std::string_view clave) const {
    fs::path escrita = carpeta_;
    for (const auto parte : componentes(clave)) escrita /= ruta_utf8(parte);
    return escrita;
}

fs::path ResolutorRutas::resolver(std::string_view clave) {
    fs::path escrita = ruta_escrita(clave);
    std::error_code ec;
    if (fs::exists(escrita, ec)) return escrita;
    return resolver_desde(carpeta_, componentes(clave), 0).value_or(escrita);
}

fs::path resolver_ruta_entrada(const fs::path& carpeta_juego, std::string_view clave) {
    return ResolutorRutas(carpeta_juego).resolver(clave);
}

}  // namespace zenth::anticheat
