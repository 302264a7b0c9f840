// The machine's running processes, by executable name, and their forced termination.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace zenth::plataforma {

struct ProcesoEnEjecucion {
    std::int64_t id = 0;
    // The executable's file name as the system reports it, in its own letter case; for a Windows
    // program that Wine runs on POSIX, the program's own file name (samp.exe, not wine64).
    std::string nombre;
};

// One pass over the running processes. Each live process whose name can be read is handed to
// `visitar`; the pass stops early when `visitar` returns false. Processes that end while they are
// examined, that refuse access, or that have ended but not yet been reaped are passed over.
void recorrer_procesos(const std::function<bool(const ProcesoEnEjecucion&)>& visitar);

// Forced termination, without waiting for the process to end. False when it cannot be done.
bool matar_proceso(std::int64_t id);

}  // namespace zenth::plataforma
