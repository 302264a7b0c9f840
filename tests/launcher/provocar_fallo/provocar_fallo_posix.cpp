/*
 * Provokes two memory faults on purpose. In the first, a page is mapped with no access, a write to
 * it faults, and the handler opens the page so that the same write succeeds on retry. The page and
 * the counter are shared between handler and writer, so the handler must be installed before the
 * write.
 */
#include <csignal>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "tests/launcher/provocar_fallo/provocar_fallo.h"

namespace zenth::pruebas {
namespace {

void* pagina = nullptr;
volatile sig_atomic_t veces = 0;

void reparar(int, siginfo_t* info, void*) {
    const long tamano = ::sysconf(_SC_PAGESIZE);
    // Only a fault inside the page is counted and repaired.
    if (pagina != nullptr && info->si_addr >= pagina && static_cast<char*>(info->si_addr) < static_cast<char*>(pagina) + tamano) {
        veces = veces + 1;
        ::mprotect(pagina, static_cast<size_t>(tamano), PROT_READ | PROT_WRITE);
    }
}

}  // namespace

bool instalar_manejador_propio() {
    const long tamano = ::sysconf(_SC_PAGESIZE);
    pagina = ::mmap(nullptr, static_cast<size_t>(tamano), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pagina == MAP_FAILED) return false;
    struct sigaction accion {};
    accion.sa_sigaction = reparar;
    accion.sa_flags = SA_SIGINFO;
    sigemptyset(&accion.sa_mask);
    return ::sigaction(SIGSEGV, &accion, nullptr) == 0;
}

int escribir_en_pagina_protegida() {
    *static_cast<volatile char*>(pagina) = 42;
    // One fault gives 1: once opened, the page stays writable for this read too.
    return *static_cast<volatile char*>(pagina) == 42 ? veces : -1;
}

void provocar_sigbus(const char* carpeta) {
    const std::string ruta = std::string(carpeta) + "/mapeado";
    const int fd = ::open(ruta.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::ftruncate(fd, 8192) != 0) return;
    auto* datos = static_cast<volatile char*>(::mmap(nullptr, 8192, PROT_READ, MAP_SHARED, fd, 0));
    // The mapping keeps its 8192 bytes when the file shrinks to 0, so byte 4096 is still mapped
    // but has no file behind it.
    if (datos == MAP_FAILED || ::ftruncate(fd, 0) != 0) return;
    (void)datos[4096];
}

}  // namespace zenth::pruebas
