/*
 * Walks a snapshot of the running processes, handing each to a visitor that can stop the walk, and
 * ends a process by its id.
 */
#include "launcher/platform/procesos.h"

#include <windows.h>
#include <tlhelp32.h>

#include "launcher/platform/win32/texto_windows.h"

namespace zenth::plataforma {

void recorrer_procesos(const std::function<bool(const ProcesoEnEjecucion&)>& visitar) {
    const HANDLE foto = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (foto == INVALID_HANDLE_VALUE) return;
    PROCESSENTRY32W entrada{};
    // Process32FirstW fails unless the size is filled in beforehand.
    entrada.dwSize = sizeof entrada;
    for (BOOL hay = Process32FirstW(foto, &entrada); hay; hay = Process32NextW(foto, &entrada)) {
        if (entrada.th32ProcessID == 0) continue;  // the idle process, not a program
        ProcesoEnEjecucion proceso;
        proceso.id = entrada.th32ProcessID;
        proceso.nombre = win32::a_utf8(entrada.szExeFile);
        if (!visitar(proceso)) break;
    }
    CloseHandle(foto);
}

bool matar_proceso(std::int64_t id) {
    // The cast to DWORD would cut a larger id down to another process's: 4294967300 would become
    // 4.
    if (id <= 0 || id > 0xFFFFFFFFll) return false;
    const HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(id));
    if (h == nullptr) return false;
    // Success means the ending has begun; the process may still exist for a moment.
    const bool ok = TerminateProcess(h, 1) != 0;
    CloseHandle(h);
    return ok;
}

}  // namespace zenth::plataforma
