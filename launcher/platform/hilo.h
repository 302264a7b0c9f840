// Work that runs on a thread of its own which nobody waits for: a scan, a repair, the monitor, a
// page call. The process never waits for such a thread to end (it ends at once when it must).
#pragma once

#include <functional>

namespace zenth::plataforma {

// Starts `tarea` on a new thread and lets it go. Throws std::system_error when no thread can be
// started, as std::thread does; an exception that escapes `tarea` ends the process
// (std::terminate), as it would from a std::thread.
void lanzar_hilo_independiente(std::function<void()> tarea);

}  // namespace zenth::plataforma
