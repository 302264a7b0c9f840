#include "launcher/platform/comando.h"

#include <algorithm>

#include <windows.h>

#include "launcher/platform/win32/carpeta_sistema.h"
#include "launcher/platform/win32/texto_windows.h"
#include "launcher/platform/win32/uuid_wmi.h"

namespace zenth::plataforma {
namespace {

using reloj = std::chrono::steady_clock;

// The identifier sits on the second line; nothing sensible prints more than this.
constexpr size_t LIMITE_SALIDA = 1 << 20;

DWORD milisegundos_hasta(reloj::time_point fin) {
    const auto falta = std::chrono::duration_cast<std::chrono::milliseconds>(fin - reloj::now()).count();
    return falta < 0 ? 0 : static_cast<DWORD>(falta);
}

struct Asa {
    HANDLE h = nullptr;
    ~Asa() {
        if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};

}  // namespace

SalidaComando ejecutar_comando(const std::vector<std::string>& argumentos, std::chrono::milliseconds limite) {
    SalidaComando r;
    if (argumentos.empty()) return r;
    const auto fin = reloj::now() + limite;

    SECURITY_ATTRIBUTES heredable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Asa lectura, escritura, nulo_entrada, nulo_error;
    if (!CreatePipe(&lectura.h, &escritura.h, &heredable, 0)) return r;
    SetHandleInformation(lectura.h, HANDLE_FLAG_INHERIT, 0);
    nulo_entrada.h = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &heredable, OPEN_EXISTING,
                                 0, nullptr);
    nulo_error.h = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &heredable, OPEN_EXISTING,
                               0, nullptr);

    std::wstring linea;
    for (const auto& a : argumentos) {
        if (!linea.empty()) linea += L' ';
        linea += win32::argumento_para_linea(win32::a_utf16(a));
    }

    // A job holds the command and everything it starts, so that a time-out ends them all.
    Asa trabajo;
    trabajo.h = CreateJobObjectW(nullptr, nullptr);
    if (trabajo.h != nullptr) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limites{};
        limites.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(trabajo.h, JobObjectExtendedLimitInformation, &limites, sizeof limites);
    }

    STARTUPINFOW inicio{};
    inicio.cb = sizeof inicio;
    inicio.dwFlags = STARTF_USESTDHANDLES;
    inicio.hStdInput = nulo_entrada.h;
    inicio.hStdOutput = escritura.h;
    inicio.hStdError = nulo_error.h;
    PROCESS_INFORMATION info{};
    // No application name: the system looks the first word up the way cmd.exe would (PATH).
    if (!CreateProcessW(nullptr, linea.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW | CREATE_SUSPENDED, nullptr,
                        nullptr, &inicio, &info))
        return r;
    Asa proceso, hilo;
    proceso.h = info.hProcess;
    hilo.h = info.hThread;
    if (trabajo.h != nullptr) AssignProcessToJobObject(trabajo.h, proceso.h);
    ResumeThread(hilo.h);
    CloseHandle(escritura.h);  // only the child writes now: its end closes the pipe
    escritura.h = nullptr;
    r.iniciado = true;

    // Read while it runs. Once it has ended, take what is left in the pipe and stop: something it
    // started may hold the pipe open for much longer.
    char buf[4096];
    bool terminado = false;
    bool abierto = true;
    for (;;) {
        if (!terminado) terminado = WaitForSingleObject(proceso.h, 0) == WAIT_OBJECT_0;
        bool leido = false;
        if (abierto) {
            DWORD disponibles = 0;
            if (!PeekNamedPipe(lectura.h, nullptr, 0, nullptr, &disponibles, nullptr)) {
                abierto = false;
            } else if (disponibles > 0) {
                DWORD n = 0;
                if (ReadFile(lectura.h, buf, std::min<DWORD>(disponibles, sizeof buf), &n, nullptr) && n > 0) {
                    if (r.salida.size() < LIMITE_SALIDA) r.salida.append(buf, n);
                    leido = true;
                } else {
                    abierto = false;
                }
            }
        }
        if (leido) continue;
        if (terminado || !abierto) {
            if (terminado) break;
        }
        if (reloj::now() >= fin) {
            r.agotado = true;
            if (trabajo.h != nullptr) TerminateJobObject(trabajo.h, 1);
            TerminateProcess(proceso.h, 1);
            WaitForSingleObject(proceso.h, 5000);
            return r;
        }
        WaitForSingleObject(proceso.h, std::min<DWORD>(milisegundos_hasta(fin), abierto ? 5 : 20));
    }
    DWORD codigo = 0;
    if (GetExitCodeProcess(proceso.h, &codigo)) r.codigo_salida = static_cast<int>(codigo);
    return r;
}

// One word per argument, so the command line holds no quotes: cmd.exe takes the words after /c as
// they stand, where a quoted command is unquoted by rules that differ between cmd versions. Both
// programs go by their full system path: a bare "cmd.exe" is looked up in the launcher's folder
// first, and cmd looks a bare "wmic" up in the working directory (the launcher's folder) first.
// "/d" keeps the user's AutoRun commands out.
std::vector<std::string> comando_uuid_maquina() {
    const auto carpeta = win32::carpeta_sistema();
    if (!carpeta) return {};  // nothing is run rather than a program found by a bare name
    // Windows keeps wmic in the WMI folder (on PATH); some systems (Wine) keep it in System32.
    std::wstring wmic = *carpeta + L"\\wbem\\wmic.exe";
    if (GetFileAttributesW(wmic.c_str()) == INVALID_FILE_ATTRIBUTES) wmic = *carpeta + L"\\wmic.exe";
    return {win32::a_utf8(*carpeta + L"\\cmd.exe"), "/d", "/c", win32::a_utf8(wmic), "csproduct", "get", "uuid"};
}

SalidaComando consultar_uuid_maquina(std::chrono::milliseconds limite) {
    // The same text wmic prints (a header line, then the UUID), so the identifier a player sends
    // does not change with the way it was obtained. The command stays for a system whose WMI
    // service does not answer.
    const auto inicio = reloj::now();
    if (const auto uuid = win32::uuid_por_wmi(limite)) {
        SalidaComando r;
        r.iniciado = true;
        r.codigo_salida = 0;
        r.salida = "UUID\r\n" + *uuid + "\r\n";
        return r;
    }
    const auto gastado = std::chrono::duration_cast<std::chrono::milliseconds>(reloj::now() - inicio);
    return ejecutar_comando(comando_uuid_maquina(), std::max(limite - gastado, std::chrono::milliseconds(0)));
}

}  // namespace zenth::plataforma
