#include "launcher/consola.h"

#include <cstdio>
#include <mutex>

namespace zenth {
namespace {

std::mutex& mutex_consola() {
    static std::mutex m;
    return m;
}
DestinoConsola& destino() {
    static DestinoConsola d;
    return d;
}

}  // namespace

void imprimir(std::string_view linea) {
    std::lock_guard lock(mutex_consola());
    if (destino()) {
        destino()(linea);
        return;
    }
    std::fwrite(linea.data(), 1, linea.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void establecer_destino_consola(DestinoConsola d) {
    std::lock_guard lock(mutex_consola());
    destino() = std::move(d);
}

}  // namespace zenth
