// Ending the process at once: no destructors, no atexit handlers, no joins. Threads that are
// mid-write stop where they stand.
#pragma once

namespace zenth::plataforma {

[[noreturn]] void terminar_proceso_ya(int codigo);

}  // namespace zenth::plataforma
