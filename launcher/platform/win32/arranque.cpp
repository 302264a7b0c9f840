#include "launcher/platform/win32/arranque.h"

#include <windows.h>

#include "launcher/platform/win32/texto_windows.h"

namespace zenth::plataforma::win32 {

std::optional<std::string> arrancar_sin_esperar(const std::wstring& aplicacion, std::wstring linea,
                                                const std::wstring& carpeta, bool sin_ventana) {
    STARTUPINFOW inicio{};
    inicio.cb = sizeof inicio;
    PROCESS_INFORMATION info{};
    // Its own process group (a Ctrl-C aimed at the launcher's console passes it by) and, when the
    // launcher runs inside a job, out of that job, so that closing the job does not end it too. A
    // job that forbids leaving it refuses the whole call; then it starts inside.
    const DWORD base = CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT | (sin_ventana ? CREATE_NO_WINDOW : 0);
    const wchar_t* dir = carpeta.empty() ? nullptr : carpeta.c_str();
    BOOL ok = CreateProcessW(aplicacion.c_str(), linea.data(), nullptr, nullptr, FALSE,
                             base | CREATE_BREAKAWAY_FROM_JOB, nullptr, dir, &inicio, &info);
    if (!ok && GetLastError() == ERROR_ACCESS_DENIED)
        ok = CreateProcessW(aplicacion.c_str(), linea.data(), nullptr, nullptr, FALSE, base, nullptr, dir, &inicio,
                            &info);
    if (!ok) return texto_error(GetLastError());
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return std::nullopt;
}

}  // namespace zenth::plataforma::win32
