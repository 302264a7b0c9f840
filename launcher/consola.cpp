/*
 * Writes whole lines to the console and copies each to the support log, under one mutex that keeps
 * lines intact and both outputs in the same order. An installed sink replaces stdout only; error
 * lines still go to stderr.
 */
#include "launcher/consola.h"

#include <cstdio>
#include <mutex>

#include "launcher/registro_soporte.h"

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

void escribir(std::FILE* flujo, std::string_view linea) {
    std::fwrite(linea.data(), 1, linea.size(), flujo);
    std::fputc('\n', flujo);
    std::fflush(flujo);
}

}  // namespace

void imprimir(std::string_view linea) {
    std::lock_guard lock(mutex_consola());
    // The sink runs with the mutex held, so it must not call imprimir itself: the mutex is not
    // recursive.
    if (destino()) destino()(linea);
    else escribir(stdout, linea);
    // Under the console's lock, so the log keeps the console's order.
    anotar_en_registro_soporte(linea);
}

void imprimir_error(std::string_view linea) {
    std::lock_guard lock(mutex_consola());
    escribir(stderr, linea);
    anotar_en_registro_soporte(linea);
}

void establecer_destino_consola(DestinoConsola d) {
    std::lock_guard lock(mutex_consola());
    destino() = std::move(d);
}

}  // namespace zenth
