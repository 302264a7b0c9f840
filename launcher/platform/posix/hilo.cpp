/*
 * Runs a task on a detached thread; an exception escaping the task terminates the process.
 */
#include "launcher/platform/hilo.h"

#include <thread>

namespace zenth::plataforma {

void lanzar_hilo_independiente(std::function<void()> tarea) { std::thread(std::move(tarea)).detach(); }

}  // namespace zenth::plataforma
