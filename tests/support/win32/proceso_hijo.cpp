#include "tests/support/proceso_hijo.h"

#include <stdexcept>

#include <windows.h>

#include "launcher/platform/win32/texto_windows.h"
#include "tests/support/consola_capturada.h"

namespace zenth::pruebas {
namespace {

// The TRUE makes the handle inheritable, without which the child could not use it. An empty path
// stands for NUL, and the wide sharing lets a test read the output while the child still writes
// it.
HANDLE abrir_heredable(const std::filesystem::path& ruta, bool escritura) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    const std::filesystem::path destino = ruta.empty() ? std::filesystem::path(L"NUL") : ruta;
    return CreateFileW(destino.c_str(), escritura ? GENERIC_WRITE : GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &sa,
                       escritura ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

ProcesoHijo::ProcesoHijo(const std::vector<std::string>& argumentos, const std::filesystem::path& directorio,
                         const std::filesystem::path& salida, const std::filesystem::path& errores,
                         const std::string& escritorio) {
    if (argumentos.empty()) throw std::invalid_argument("ProcesoHijo: no program");
    std::wstring linea;
    for (const auto& a : argumentos) {
        if (!linea.empty()) linea += L' ';
        linea += plataforma::win32::argumento_entre_comillas(plataforma::win32::a_utf16(a));
    }
    const HANDLE entrada = abrir_heredable({}, false);
    const HANDLE out = abrir_heredable(salida, true);
    const HANDLE err = abrir_heredable(errores, true);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = entrada;
    si.hStdOutput = out;
    si.hStdError = err;
    std::wstring nombre_escritorio = plataforma::win32::a_utf16(escritorio);
    if (!escritorio.empty()) si.lpDesktop = nombre_escritorio.data();
    PROCESS_INFORMATION pi{};
    const std::wstring programa = plataforma::win32::a_utf16(argumentos[0]);
    const std::wstring dir = directorio.native();
    const BOOL ok = CreateProcessW(programa.c_str(), linea.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                   dir.empty() ? nullptr : dir.c_str(), &si, &pi);
    const DWORD error = GetLastError();
    CloseHandle(entrada);
    CloseHandle(out);
    CloseHandle(err);
    if (!ok) throw std::runtime_error("ProcesoHijo: CreateProcessW failed: " + plataforma::win32::texto_error(error));
    CloseHandle(pi.hThread);
    pid_ = static_cast<pid_t>(pi.dwProcessId);
    asa_ = pi.hProcess;
}

ProcesoHijo::~ProcesoHijo() {
    // Ends the child while asa_ is still open, since senal works through that handle.
    if (pid_ > 0 && !codigo_) senal(9);
    if (asa_ != nullptr) CloseHandle(static_cast<HANDLE>(asa_));
}

void ProcesoHijo::senal(int) {
    // Windows has one way to end another process: at once, as SIGKILL does.
    if (pid_ <= 0 || codigo_) return;
    TerminateProcess(static_cast<HANDLE>(asa_), 137);
    WaitForSingleObject(static_cast<HANDLE>(asa_), 20000);
    DWORD codigo = 0;
    // A child ended here reports 137, not the negative signal number of the fork version. One that
    // had already finished keeps its own code.
    GetExitCodeProcess(static_cast<HANDLE>(asa_), &codigo);
    codigo_ = static_cast<int>(codigo);
}

std::optional<int> ProcesoHijo::esperar_fin(std::chrono::milliseconds limite) {
    if (codigo_) return codigo_;
    // One blocking wait replaces polling and returns as soon as the child ends. On a time-out
    // codigo_ stays empty, so the call can be repeated.
    if (WaitForSingleObject(static_cast<HANDLE>(asa_), static_cast<DWORD>(limite.count())) != WAIT_OBJECT_0)
        return std::nullopt;
    DWORD codigo = 0;
    GetExitCodeProcess(static_cast<HANDLE>(asa_), &codigo);
    codigo_ = static_cast<int>(codigo);
    return codigo_;
}

}  // namespace zenth::pruebas
