#include "launcher/platform/listado_carpeta.h"

#include "launcher/platform/enlaces.h"

namespace zenth::plataforma {

// The listing usually carries each entry's kind; only a link (or a file system that gives no
// kinds) is asked by path.
std::vector<EntradaCarpeta> listar_carpeta(const std::filesystem::path& carpeta) noexcept {
    std::vector<EntradaCarpeta> entradas;
    try {
        std::error_code ec;
        std::filesystem::directory_iterator it(carpeta, std::filesystem::directory_options::none, ec);
        for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
            std::error_code ec_tipo;
            const bool es_carpeta = it->is_directory(ec_tipo) && !ec_tipo;
            entradas.push_back({it->path(), es_carpeta, es_enlace(*it)});
        }
    } catch (...) {
        // out of memory: what was listed so far
    }
    return entradas;
}

}  // namespace zenth::plataforma
