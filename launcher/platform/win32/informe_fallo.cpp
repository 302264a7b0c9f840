#include "launcher/platform/informe_fallo.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <windows.h>
// After windows.h, which it needs.
#include <dbghelp.h>

namespace zenth::plataforma {
namespace {

constexpr std::size_t LARGO_FECHA = 15;  // "AAAAMMDD-HHMMSS"

// Everything the filter needs, made ready at install time: when it runs, the heap may be what
// the crash broke, so it uses none.
struct Estado {
    wchar_t carpeta[MAX_PATH * 4] = {};
    char comentario[128] = {};
    wchar_t fecha_ultimo[16] = {};
    unsigned numero_ultimo = 0;
    LPTOP_LEVEL_EXCEPTION_FILTER anterior = nullptr;
    std::atomic<int> escribiendo{0};
};
Estado estado;

// The secrets, each written once into its slot before the count that makes it visible.
constexpr int MAXIMO_SECRETOS = 8;
constexpr std::size_t LARGO_MAXIMO_SECRETO = 255;
struct Secretos {
    std::mutex mutex;  // registration only; the filter reads what the count publishes
    char datos[MAXIMO_SECRETOS][LARGO_MAXIMO_SECRETO + 1] = {};
    std::size_t largos[MAXIMO_SECRETOS] = {};
    std::atomic<int> cuantos{0};
};
Secretos secretos;

void poner_numero(wchar_t*& p, unsigned n, int cifras) {
    wchar_t t[12];
    int k = 0;
    do {
        t[k++] = static_cast<wchar_t>(L'0' + n % 10);
        n /= 10;
    } while (n != 0 && k < 12);
    while (k < cifras) t[k++] = L'0';
    while (k > 0) *p++ = t[--k];
}

// Opens a new dump file: "fallo-AAAAMMDD-HHMMSS.dmp", "-N" before the extension when taken.
HANDLE abrir_volcado() {
    SYSTEMTIME t{};
    GetSystemTime(&t);
    wchar_t fecha[LARGO_FECHA + 1];
    wchar_t* f = fecha;
    poner_numero(f, t.wYear, 4);
    poner_numero(f, t.wMonth, 2);
    poner_numero(f, t.wDay, 2);
    *f++ = L'-';
    poner_numero(f, t.wHour, 2);
    poner_numero(f, t.wMinute, 2);
    poner_numero(f, t.wSecond, 2);
    *f = L'\0';
    unsigned primero = 1;
    if (f - fecha == static_cast<std::ptrdiff_t>(LARGO_FECHA) && estado.fecha_ultimo[0] != L'\0' &&
        std::wmemcmp(fecha, estado.fecha_ultimo, LARGO_FECHA) <= 0) {
        std::wmemcpy(fecha, estado.fecha_ultimo, LARGO_FECHA);
        primero = estado.numero_ultimo + 1;
    }
    for (unsigned n = primero; n < 100; ++n) {
        wchar_t ruta[MAX_PATH * 4 + 64];
        wchar_t* p = ruta;
        for (const wchar_t* c = estado.carpeta; *c != L'\0'; ++c) *p++ = *c;
        for (const wchar_t* c = L"\\fallo-"; *c != L'\0'; ++c) *p++ = *c;
        for (const wchar_t* c = fecha; *c != L'\0'; ++c) *p++ = *c;
        if (n > 1) {
            *p++ = L'-';
            poner_numero(p, n, 1);
        }
        for (const wchar_t* c = L".dmp"; *c != L'\0'; ++c) *p++ = *c;
        *p = L'\0';
        // CREATE_NEW: never replaces a file (nor what a link there points at).
        HANDLE h = CreateFileW(ruta, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (h != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return h;
    }
    return INVALID_HANDLE_VALUE;
}

// Overwrites every copy of each secret in the written dump, as bytes and as UTF-16 (the form a
// wide string holds). Thread stacks are in the dump, and a key in the middle of being sent may be
// on one.
constexpr std::size_t TAMANO_TROZO = 64 * 1024;
unsigned char trozo[TAMANO_TROZO];
unsigned char forma_ancha[2 * (LARGO_MAXIMO_SECRETO + 1)];

void tachar(unsigned char* datos, std::size_t largo, const unsigned char* secreto, std::size_t largo_secreto) {
    if (largo_secreto == 0 || largo < largo_secreto) return;
    for (std::size_t i = 0; i + largo_secreto <= largo; ++i)
        if (datos[i] == secreto[0] && std::memcmp(datos + i, secreto, largo_secreto) == 0)
            for (std::size_t k = 0; k < largo_secreto; ++k) datos[i + k] = (k % 2 == 1 && secreto[k] == 0) ? 0 : '*';
}

void tachar_secretos(HANDLE h) {
    const int cuantos = secretos.cuantos.load(std::memory_order_acquire);
    if (cuantos == 0) return;
    std::size_t solape = 0;
    for (int s = 0; s < cuantos; ++s) solape = std::max(solape, 2 * secretos.largos[s]);
    LARGE_INTEGER posicion{};
    for (;;) {
        SetFilePointerEx(h, posicion, nullptr, FILE_BEGIN);
        DWORD leidos = 0;
        if (!ReadFile(h, trozo, TAMANO_TROZO, &leidos, nullptr) || leidos == 0) return;
        for (int s = 0; s < cuantos; ++s) {
            const auto* secreto = reinterpret_cast<const unsigned char*>(secretos.datos[s]);
            const std::size_t largo = secretos.largos[s];
            tachar(trozo, leidos, secreto, largo);
            for (std::size_t k = 0; k < largo; ++k) {
                forma_ancha[2 * k] = secreto[k];
                forma_ancha[2 * k + 1] = 0;
            }
            tachar(trozo, leidos, forma_ancha, 2 * largo);
        }
        SetFilePointerEx(h, posicion, nullptr, FILE_BEGIN);
        DWORD escritos = 0;
        WriteFile(h, trozo, leidos, &escritos, nullptr);
        if (leidos < TAMANO_TROZO || leidos <= solape) return;
        // The next piece starts a secret's length before this one's end, so a copy across the
        // boundary is seen whole.
        posicion.QuadPart += static_cast<LONGLONG>(leidos - solape);
    }
}

void escribir_volcado(EXCEPTION_POINTERS* excepcion) {
    HANDLE h = abrir_volcado();
    if (h == INVALID_HANDLE_VALUE) return;
    MINIDUMP_EXCEPTION_INFORMATION info{};
    info.ThreadId = GetCurrentThreadId();
    info.ExceptionPointers = excepcion;
    info.ClientPointers = FALSE;
    MINIDUMP_USER_STREAM comentario{};
    comentario.Type = CommentStreamA;
    comentario.BufferSize = static_cast<ULONG>(std::strlen(estado.comentario) + 1);
    comentario.Buffer = estado.comentario;
    MINIDUMP_USER_STREAM_INFORMATION flujos{};
    flujos.UserStreamCount = 1;
    flujos.UserStreamArray = &comentario;
    MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), h, MiniDumpNormal,
                      excepcion != nullptr ? &info : nullptr, &flujos, nullptr);
    tachar_secretos(h);
    FlushFileBuffers(h);
    CloseHandle(h);
}

// One dump per crash: a second thread that crashes meanwhile waits for the first to end the process.
bool tomar_turno() {
    if (estado.escribiendo.exchange(1) == 0) return true;
    Sleep(10000);
    return false;
}

LONG WINAPI filtro(EXCEPTION_POINTERS* excepcion) {
    // The C runtime's own filter comes first: it turns some exceptions into the C signals a
    // program asked for, and goes on when one was handled.
    if (estado.anterior != nullptr) {
        const LONG r = estado.anterior(excepcion);
        if (r == EXCEPTION_CONTINUE_EXECUTION) return r;
    }
    const DWORD codigo = excepcion != nullptr && excepcion->ExceptionRecord != nullptr
                             ? excepcion->ExceptionRecord->ExceptionCode
                             : static_cast<DWORD>(EXCEPTION_NONCONTINUABLE_EXCEPTION);
    if (tomar_turno()) {
        if (codigo == static_cast<DWORD>(EXCEPTION_STACK_OVERFLOW)) {
            // What is left of this thread's stack (the guarantee set at install time) is too
            // little for the dump: another thread writes it while this one waits.
            HANDLE hilo = CreateThread(
                nullptr, 256 * 1024,
                [](void* p) -> DWORD {
                    escribir_volcado(static_cast<EXCEPTION_POINTERS*>(p));
                    return 0;
                },
                excepcion, 0, nullptr);
            if (hilo != nullptr) {
                WaitForSingleObject(hilo, 30000);
                CloseHandle(hilo);
            }
        } else {
            escribir_volcado(excepcion);
        }
    }
    // Ended here, with the exception's code: no system error dialog (nor Wine's debugger) waits
    // on a player who only sees the window gone.
    TerminateProcess(GetCurrentProcess(), codigo);
    return EXCEPTION_EXECUTE_HANDLER;
}

// abort() (std::terminate's end too) raises SIGABRT and then ends the process with code 3,
// without an exception a filter would see. The dump holds this thread's context at this point.
void al_abortar(int) {
    CONTEXT contexto{};
    RtlCaptureContext(&contexto);
    EXCEPTION_RECORD registro{};
    registro.ExceptionCode = 0x40000015;  // STATUS_FATAL_APP_EXIT, what the runtime's abort reports
    registro.ExceptionAddress = reinterpret_cast<void*>(contexto.Rip);
    EXCEPTION_POINTERS punteros{&registro, &contexto};
    if (tomar_turno()) escribir_volcado(&punteros);
    // Returning lets abort end the process as it always does (code 3).
}

}  // namespace

const char* extension_informe_fallo() { return ".dmp"; }

std::optional<std::string> instalar_informe_fallo(const std::filesystem::path& carpeta, std::string_view version,
                                                  std::string_view fecha_ultimo, unsigned numero_ultimo) {
    const std::wstring ruta = carpeta.wstring();
    if (ruta.size() + 1 > sizeof estado.carpeta / sizeof estado.carpeta[0])
        return std::string("la ruta de la carpeta de informes es demasiado larga");
    std::wmemcpy(estado.carpeta, ruta.c_str(), ruta.size() + 1);
    std::string comentario = "Zenth Roleplay launcher ";
    comentario.append(version.substr(0, sizeof estado.comentario - comentario.size() - 1));
    std::memcpy(estado.comentario, comentario.c_str(), comentario.size() + 1);
    if (fecha_ultimo.size() == LARGO_FECHA) {
        for (std::size_t i = 0; i < LARGO_FECHA; ++i) estado.fecha_ultimo[i] = static_cast<wchar_t>(fecha_ultimo[i]);
        estado.numero_ultimo = numero_ultimo;
    }

    // Loaded now: the filter must not be the first to need the DLL.
    if (LoadLibraryW(L"dbghelp.dll") == nullptr) return std::string("no se pudo cargar dbghelp.dll");
    // abort's message ("abnormal program termination") goes to standard error, not to a message
    // box that holds the crashed process open until someone clicks it.
    _set_error_mode(_OUT_TO_STDERR);
    std::signal(SIGABRT, al_abortar);
    // Room on this (the main) thread's stack for the filter itself after a stack overflow.
    static PilaParaFallos pila_del_hilo;
    estado.anterior = SetUnhandledExceptionFilter(filtro);
    return std::nullopt;
}

// WebView2 runs its engine in processes of its own: nothing in this one takes the filter's place.
void reafirmar_informe_fallo() {}

PilaParaFallos::PilaParaFallos() {
    ULONG garantia = 64 * 1024;
    SetThreadStackGuarantee(&garantia);
}

PilaParaFallos::~PilaParaFallos() = default;

void ocultar_en_informe_fallo(std::string_view secreto) {
    if (secreto.size() < 8 || secreto.size() > LARGO_MAXIMO_SECRETO) return;
    std::lock_guard lock(secretos.mutex);
    const int cuantos = secretos.cuantos.load(std::memory_order_relaxed);
    for (int s = 0; s < cuantos; ++s)
        if (std::string_view(secretos.datos[s], secretos.largos[s]) == secreto) return;
    if (cuantos == MAXIMO_SECRETOS) return;
    std::memcpy(secretos.datos[cuantos], secreto.data(), secreto.size());
    secretos.largos[cuantos] = secreto.size();
    secretos.cuantos.store(cuantos + 1, std::memory_order_release);
}

}  // namespace zenth::plataforma
