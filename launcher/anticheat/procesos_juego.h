// Game processes: every running process named gta_sa.exe or samp.exe, wherever it runs from.
// They are recognised by name alone; the launcher holds no handle to the client it started.
#pragma once

#include <string_view>

namespace zenth::anticheat {

// True for "gta_sa.exe" and "samp.exe" in any letter case.
bool es_proceso_de_juego(std::string_view nombre);

// One pass over the running processes, stopping at the first game process.
bool hay_proceso_de_juego();

// One pass that kills every game process, not only the first, without waiting for them to end.
// A process that cannot be examined or killed is passed over. Returns how many were killed.
int matar_procesos_de_juego();

}  // namespace zenth::anticheat
