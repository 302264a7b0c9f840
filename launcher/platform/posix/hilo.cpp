#include "launcher/platform/hilo.h"

#include <thread>

#include "launcher/platform/informe_fallo.h"

namespace zenth::plataforma {

void lanzar_hilo_independiente(std::function<void()> tarea) {
    std::thread([tarea = std::move(tarea)] {
        // A stack overflow on this thread is reported too.
        const PilaParaFallos pila;
        tarea();
    }).detach();
}

}  // namespace zenth::plataforma
