// Linux programs from the Windows test program under Wine (see programa_linux.h).
#include "tests/support/programa_linux.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include <windows.h>

#include "launcher/platform/win32/texto_windows.h"
#include "tests/support/carpeta_temporal.h"
#include "tests/support/consola_capturada.h"

namespace zenth::pruebas {
namespace {

namespace fs = std::filesystem;
using FuncionRutaUnix = char*(__cdecl*)(const wchar_t*);

// Wine's own export; absent on a real Windows.
FuncionRutaUnix funcion_ruta_unix() {
    static const auto f = reinterpret_cast<FuncionRutaUnix>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    return f;
}

// Starts a Unix program through Wine, with nothing of this process's own handles: Wine gives a Unix
// child the Windows standard handles it is handed, and a test's output pipe held by a server that
// outlives the test would keep ctest waiting.
void iniciar_unix(const std::vector<std::string>& argumentos) {
    std::wstring linea;
    for (const auto& a : argumentos) {
        if (!linea.empty()) linea += L' ';
        linea += plataforma::win32::argumento_entre_comillas(plataforma::win32::a_utf16(a));
    }
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    const HANDLE nulo = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = si.hStdOutput = si.hStdError = nulo;
    PROCESS_INFORMATION pi{};
    const BOOL ok = CreateProcessW(nullptr, linea.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                                   &si, &pi);
    const DWORD error = GetLastError();
    CloseHandle(nulo);
    if (!ok) throw std::runtime_error("ProgramaLinux: CreateProcessW failed: " + plataforma::win32::texto_error(error));
    if (pi.hThread != nullptr) CloseHandle(pi.hThread);
    if (pi.hProcess != nullptr) CloseHandle(pi.hProcess);
}

std::optional<std::string> leer_si_hay(const fs::path& archivo) {
    std::ifstream in(archivo, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The shell in between: the program in the background with its output redirected, its pid and then
// its exit code written beside (each renamed into place, so a reader never sees half a number).
// Wine passes on descriptors of its own (a pipe of the Wine process's): none reaches the program,
// so nothing of the test's outlives it in a server.
constexpr const char* GUION = R"(c=$1; o=$2; e=$3; shift 3
exec </dev/null >/dev/null 2>&1
for d in /proc/$$/fd/*; do n=${d##*/}; [ "$n" -gt 2 ] && eval "exec $n>&-"; done
"$@" >"$o" 2>"$e" &
echo $! >"$c/pid.tmp" && mv "$c/pid.tmp" "$c/pid"
wait $!
echo $? >"$c/codigo.tmp" && mv "$c/codigo.tmp" "$c/codigo"
)";

}  // namespace

bool hay_programas_linux() {
    return funcion_ruta_unix() != nullptr && GetFileAttributesW(L"Z:\\bin\\bash") != INVALID_FILE_ATTRIBUTES;
}

std::string ruta_linux(const fs::path& ruta) {
    const auto f = funcion_ruta_unix();
    if (f == nullptr) throw std::runtime_error("ruta_linux: not under Wine");
    char* unix = f(fs::absolute(ruta).c_str());
    if (unix == nullptr) throw std::runtime_error("ruta_linux: no Unix path for " + ruta.string());
    std::string r = unix;
    HeapFree(GetProcessHeap(), 0, unix);
    return r;
}

fs::path ruta_local(const std::string& ruta_linux) {
    std::wstring w = L"Z:" + plataforma::win32::a_utf16(ruta_linux);
    for (auto& c : w)
        if (c == L'/') c = L'\\';
    return fs::path(w);
}

struct ProgramaLinux::Impl {
    CarpetaTemporal control;
    long pid = 0;
    std::optional<int> codigo;

    bool leer_codigo() {
        if (codigo) return true;
        const auto texto = leer_si_hay(control / "codigo");
        if (!texto) return false;
        const int n = std::stoi(*texto);
        codigo = n > 128 ? -(n - 128) : n;  // the shell's 128 + signal
        return true;
    }
};

ProgramaLinux::ProgramaLinux(const std::vector<std::string>& argumentos, const fs::path& salida, const fs::path& errores)
    : impl_(std::make_unique<Impl>()) {
    if (argumentos.empty()) throw std::invalid_argument("ProgramaLinux: no program");
    if (!hay_programas_linux()) throw std::runtime_error("ProgramaLinux: Linux programs run only under Wine");
    const fs::path guion = impl_->control.escribir("programa.sh", GUION);
    std::vector<std::string> linea = {"Z:\\bin\\bash", ruta_linux(guion), ruta_linux(impl_->control.ruta()),
                                      salida.empty() ? "/dev/null" : ruta_linux(salida),
                                      errores.empty() ? "/dev/null" : ruta_linux(errores)};
    linea.insert(linea.end(), argumentos.begin(), argumentos.end());
    iniciar_unix(linea);
    std::optional<std::string> pid;
    if (!esperar_hasta([&] { return (pid = leer_si_hay(impl_->control / "pid")).has_value(); }, 20000))
        throw std::runtime_error("ProgramaLinux: " + argumentos[0] + " did not start");
    impl_->pid = std::stol(*pid);
}

ProgramaLinux::~ProgramaLinux() {
    if (impl_->pid <= 0 || impl_->leer_codigo()) return;
    senal(9);
    esperar_fin(std::chrono::seconds(10));
}

long ProgramaLinux::pid() const { return impl_->pid; }

void ProgramaLinux::senal(int numero) {
    if (impl_->pid <= 0 || impl_->leer_codigo()) return;
    iniciar_unix({"Z:\\bin\\kill", "-" + std::to_string(numero), std::to_string(impl_->pid)});
}

std::optional<int> ProgramaLinux::esperar_fin(std::chrono::milliseconds limite) {
    esperar_hasta([&] { return impl_->leer_codigo(); }, static_cast<int>(limite.count()));
    return impl_->codigo;
}

}  // namespace zenth::pruebas
