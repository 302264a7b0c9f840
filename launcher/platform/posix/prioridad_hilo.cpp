#include "launcher/platform/prioridad_hilo.h"

#include <cerrno>
#include <thread>

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zenth::plataforma {
namespace {

// From the kernel's ioprio.h, which the C library does not wrap: the class sits above the data.
constexpr int IOPRIO_WHO_PROCESS = 1;  // a "process" here is one thread, by its tid
constexpr int IOPRIO_CLASS_SHIFT = 13;
constexpr int IOPRIO_CLASS_IDLE = 3;
constexpr int NICE_DE_FONDO = 19;

pid_t este_hilo() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

}  // namespace

bool pasar_hilo_a_segundo_plano() noexcept {
    const pid_t tid = este_hilo();
    // On Linux both settings belong to the thread named by its tid, not to the whole process.
    const bool procesador = ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), NICE_DE_FONDO) == 0;
    const bool disco =
        ::syscall(SYS_ioprio_set, IOPRIO_WHO_PROCESS, tid, IOPRIO_CLASS_IDLE << IOPRIO_CLASS_SHIFT) == 0;
    return procesador && disco;
}

PrioridadHilo prioridad_del_hilo() noexcept {
    const pid_t tid = este_hilo();
    PrioridadHilo p;
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    p.procesador_de_fondo = errno == 0 && nice == NICE_DE_FONDO;
    const long io = ::syscall(SYS_ioprio_get, IOPRIO_WHO_PROCESS, tid);
    p.disco_de_fondo = io >= 0 && (io >> IOPRIO_CLASS_SHIFT) == IOPRIO_CLASS_IDLE;
    return p;
}

std::size_t nucleos_disponibles() noexcept {
    cpu_set_t nucleos;
    CPU_ZERO(&nucleos);
    if (::sched_getaffinity(0, sizeof nucleos, &nucleos) == 0) {
        const int n = CPU_COUNT(&nucleos);
        if (n > 0) return static_cast<std::size_t>(n);
    }
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? n : 1;
}

}  // namespace zenth::plataforma
