#include "launcher/platform/terminar.h"

#include <cstdio>

#include <windows.h>

namespace zenth::plataforma {

// TerminateProcess on the process itself ends every thread where it stands, without the DLL
// detach notifications and C runtime clean-up that ExitProcess would still run.
void terminar_proceso_ya(int codigo) {
    std::fflush(stdout);
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(codigo));
    ExitProcess(static_cast<UINT>(codigo));
}

}  // namespace zenth::plataforma
