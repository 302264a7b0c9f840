// The priority of the calling thread for the processor and the disk, and how many cores the process
// may use. Work that runs beside the game (the monitor's folder tests) must leave the game its
// frames and its loads.
#pragma once

#include <cstddef>

namespace zenth::plataforma {

// Puts the calling thread at background priority for the processor and the disk for the rest of
// its life (POSIX: nice 19 and the idle I/O class for this thread alone; Windows: the thread's
// background mode). Meant for a thread that ends when its work does: a thread cannot always raise
// its priority again. False when the system refused any part of it.
bool pasar_hilo_a_segundo_plano() noexcept;

// What the system reports for the calling thread.
struct PrioridadHilo {
    bool procesador_de_fondo = false;  // the lowest processor priority (nice 19; background mode)
    bool disco_de_fondo = false;       // the disk served only when nothing else asks for it
    // The system has no background mode for threads at all (Wine refuses it as an invalid value):
    // there the processor's priority is all that can be lowered.
    bool sin_modo_de_fondo = false;
};
PrioridadHilo prioridad_del_hilo() noexcept;

// The cores this process may run on (its affinity, so a process started under taskset counts only
// those), at least 1.
std::size_t nucleos_disponibles() noexcept;

}  // namespace zenth::plataforma
