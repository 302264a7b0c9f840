// A detached std::thread is not safe with this toolchain: the posix-threads layer under mingw's
// std::thread (winpthreads) can hand a new thread a null start argument when threads that were
// detached at once end while others start (seen under load as a crash in
// execute_native_thread_routine). A thread of the C runtime whose handle is closed at once is the
// system's own way to let a thread go, with no such bookkeeping.
#include "launcher/platform/hilo.h"

#include <cerrno>
#include <exception>
#include <memory>
#include <system_error>

#include <process.h>
#include <windows.h>

#include "launcher/platform/informe_fallo.h"

namespace zenth::plataforma {
namespace {

unsigned __stdcall ejecutar(void* datos) {
    const std::unique_ptr<std::function<void()>> tarea(static_cast<std::function<void()>*>(datos));
    // A stack overflow on this thread leaves room for its dump.
    const PilaParaFallos pila;
    try {
        (*tarea)();
    } catch (...) {
        std::terminate();
    }
    return 0;
}

}  // namespace

void lanzar_hilo_independiente(std::function<void()> tarea) {
    auto datos = std::make_unique<std::function<void()>>(std::move(tarea));
    const uintptr_t hilo = _beginthreadex(nullptr, 0, ejecutar, datos.get(), 0, nullptr);
    if (hilo == 0) throw std::system_error(errno, std::generic_category(), "_beginthreadex");
    datos.release();  // the thread owns it now
    CloseHandle(reinterpret_cast<HANDLE>(hilo));
}

}  // namespace zenth::plataforma
