#include "launcher/platform/prioridad_hilo.h"

#include <bit>
#include <thread>

#include <windows.h>

namespace zenth::plataforma {
namespace {

// winerror.h's value; mingw-w64's headers leave it out.
constexpr DWORD YA_EN_SEGUNDO_PLANO = 400;  // ERROR_THREAD_MODE_ALREADY_BACKGROUND

}  // namespace

bool pasar_hilo_a_segundo_plano() noexcept {
    // Background mode lowers the thread's processor, disk and memory priorities together.
    if (SetThreadPriority(GetCurrentThread(), THREAD_MODE_BACKGROUND_BEGIN)) return true;
    if (GetLastError() == YA_EN_SEGUNDO_PLANO) return true;
    // Where the mode is missing, the processor's lowest priority is still worth having.
    (void)SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_IDLE);
    return false;
}

PrioridadHilo prioridad_del_hilo() noexcept {
    PrioridadHilo p;
    // The system tells a thread in background mode by refusing to enter it again, as documented;
    // a thread that was not in it enters it here and is taken back out at once.
    if (SetThreadPriority(GetCurrentThread(), THREAD_MODE_BACKGROUND_BEGIN)) {
        (void)SetThreadPriority(GetCurrentThread(), THREAD_MODE_BACKGROUND_END);
    } else {
        const DWORD error = GetLastError();
        if (error == YA_EN_SEGUNDO_PLANO) p.procesador_de_fondo = p.disco_de_fondo = true;
        p.sin_modo_de_fondo = error == ERROR_INVALID_PARAMETER;
    }
    if (GetThreadPriority(GetCurrentThread()) == THREAD_PRIORITY_IDLE) p.procesador_de_fondo = true;
    return p;
}

std::size_t nucleos_disponibles() noexcept {
    DWORD_PTR proceso = 0, sistema = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &proceso, &sistema) && proceso != 0)
        return static_cast<std::size_t>(std::popcount(static_cast<unsigned long long>(proceso)));
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? n : 1;
}

}  // namespace zenth::plataforma
