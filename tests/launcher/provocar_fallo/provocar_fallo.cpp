// The crash reports' test seam: starts the reports exactly as the launcher does (the support log in
// <carpeta>/logs, iniciar_informes_fallo, and where the window would come, reafirmar_informe_fallo
// with the real JavaScript library) and then does what it is told. Only the tests build
// it; the launcher has no way to crash on command.
//   provocar_fallo <carpeta> nada         a clean start and end (code 0)
//   provocar_fallo <carpeta> segv|abort|terminate|pila|pila-hilo|fpe|ill|bus
//                                         crashes that way (pila-hilo: a stack overflow on a
//                                         thread of lanzar_hilo_independiente; bus: POSIX only)
//   provocar_fallo <carpeta> encadenado   POSIX: a handler of its own, installed before the
//                                         reports', repairs a write to a protected page; prints
//                                         "sigue <veces>" and ends with code 0
// Before crashing it registers SECRETO as a secret, as start-up does with the launcher key, and
// keeps a copy on its stack, where a dump would find it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <thread>

#include "launcher/constantes.h"
#include "launcher/informes_fallo.h"
#include "launcher/platform/hilo.h"
#include "launcher/platform/informe_fallo.h"
#include "launcher/registro_soporte.h"
#include "tests/launcher/provocar_fallo/provocar_fallo.h"

namespace {

volatile int cero = 0;
volatile int siete = 7;
volatile int* volatile nulo = nullptr;

[[gnu::noinline]] int recursion(int n) {
    volatile char relleno[4096];
    relleno[0] = static_cast<char>(n);
    relleno[sizeof relleno - 1] = static_cast<char>(n);
    // Never true at run time; keeps the recursion from becoming a loop.
    if (n == -1) return relleno[0];
    return recursion(n + 1) + relleno[sizeof relleno - 1];
}

// Real faults, which UndefinedBehaviorSanitizer would otherwise catch first.
[[gnu::noinline, gnu::no_sanitize_undefined]] void escribir_en_nulo() { *nulo = 1; }
[[gnu::noinline, gnu::no_sanitize_undefined]] int dividir_por_cero() { return siete / cero; }

[[noreturn]] void lanzar_sin_captura() noexcept(false) { throw std::runtime_error("sin capturar"); }
void terminar() noexcept { lanzar_sin_captura(); }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const std::string modo = argv[2];
    const std::filesystem::path logs = std::filesystem::path(argv[1]) / zenth::CARPETA_REGISTROS;

    if (modo == "encadenado") {
        if (!zenth::pruebas::instalar_manejador_propio()) return 4;
    }
    zenth::activar_registro_soporte(logs);
    zenth::iniciar_informes_fallo(logs, zenth::VERSION_LAUNCHER);
    // Where the launcher's window would come: the JavaScript library's handlers and ours above them.
    zenth::plataforma::reafirmar_informe_fallo();

    const std::string secreto = zenth::pruebas::SECRETO_FALLO;
    zenth::ocultar_en_registro_soporte(secreto);
    volatile char en_la_pila[64] = {};
    for (std::size_t i = 0; i < secreto.size() && i < sizeof en_la_pila - 1; ++i) en_la_pila[i] = secreto[i];
    std::printf("listo\n");
    std::fflush(stdout);

    if (modo == "nada") return 0;
    if (modo == "segv") escribir_en_nulo();
    if (modo == "abort") std::abort();
    if (modo == "terminate") terminar();
    if (modo == "pila") return recursion(0);
    if (modo == "pila-hilo") {
        // On a thread the launcher starts as it starts its own.
        zenth::plataforma::lanzar_hilo_independiente([] { recursion(0); });
        std::this_thread::sleep_for(std::chrono::seconds(30));
        return 6;
    }
    if (modo == "fpe") return dividir_por_cero();
    if (modo == "ill") __builtin_trap();
    if (modo == "bus") zenth::pruebas::provocar_sigbus(argv[1]);
    if (modo == "encadenado") {
        const int veces = zenth::pruebas::escribir_en_pagina_protegida();
        std::printf("sigue %d\n", veces);
        return en_la_pila[0] == 0 ? 5 : 0;
    }
    return 3;
}
