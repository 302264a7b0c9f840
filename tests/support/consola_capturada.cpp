/*
 * Installs a console sink that appends each line to a list guarded by a mutex, and removes it on
 * destruction.
 */
#include "tests/support/consola_capturada.h"

#include <algorithm>

#include "launcher/consola.h"

namespace zenth::pruebas {

ConsolaCapturada::ConsolaCapturada() {
    establecer_destino_consola([this](std::string_view linea) {
        std::lock_guard lock(mutex_);
        lineas_.emplace_back(linea);
    });
}

ConsolaCapturada::~ConsolaCapturada() { establecer_destino_consola(nullptr); }

std::vector<std::string> ConsolaCapturada::lineas() const {
    std::lock_guard lock(mutex_);
    return lineas_;
}

bool ConsolaCapturada::contiene(const std::string& linea) const {
    // Searches a copy, which lineas() takes under the lock; holding mutex_ here as well would
    // deadlock, as it is not recursive.
    const auto l = lineas();
    return std::find(l.begin(), l.end(), linea) != l.end();
}

}  // namespace zenth::pruebas
