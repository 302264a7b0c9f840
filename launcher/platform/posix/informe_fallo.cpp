#include "launcher/platform/informe_fallo.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include <execinfo.h>
#include <fcntl.h>
#include <jsc/jsc.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zenth::plataforma {
namespace {

// How each signal is reported, and what was handling it before.
//
// The web engine's JavaScript library (JavaScriptCore) puts its own SIGSEGV and SIGBUS handlers
// in place the first time a JavaScript value exists in this process, some time after the window
// opens. It uses them for faults of its own code, which it repairs and returns from; any other
// signal it hands to the handler that was in place before it, and when that was the default
// action it puts the default action back and returns, so that the faulting instruction runs again
// and the process dies. Made to do so before WebKit has started, it leaves WebKit unable to load
// any page, so start-up cannot have it install its handlers first. Left where it lands, above
// ours, it would run on the crashing thread's own stack (its handler has no SA_ONSTACK) and a
// stack overflow would go unreported.
//
// So ours are installed twice. instalar_informe_fallo, early in start-up, installs them above
// whatever is there (layer 0), so that a crash from then on is reported. reafirmar_informe_fallo,
// once the window exists, has the library put its handlers in place (a JavaScript context made
// for the purpose and kept) and installs ours again above every handler that is not ours (layer
// 1). A signal then reaches layer 1 first, on the alternate stack; layer 1 gives the library the
// first chance; the library either handles it or hands it to its predecessor, layer 0, which
// gives its own predecessor a chance in turn. Each layer, when the handler it called returns,
// looks at what happened below:
//   - something below gave up (the chain reached a layer with no handler before it, or the
//     signal's action is back at the default): the signal is fatal; the outermost layer writes the
//     report and ends the process with that default action;
//   - otherwise it was handled; we return and the process goes on, and nothing is reported.
// A thread's depth in the chain is kept per signal in thread-local variables (the executable's
// own, reached without a call, so safe in a handler).
constexpr int SENALES[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int NUMERO_SENALES = sizeof SENALES / sizeof SENALES[0];
constexpr std::size_t LARGO_FECHA = 15;  // "AAAAMMDD-HHMMSS"

const char* nombre_senal(int senal) {
    switch (senal) {
        case SIGSEGV: return "SIGSEGV";
        case SIGBUS: return "SIGBUS";
        case SIGILL: return "SIGILL";
        case SIGFPE: return "SIGFPE";
        case SIGABRT: return "SIGABRT";
        default: return "?";
    }
}

// Everything the handler needs, made ready at install time: inside it, no allocation, no lock,
// no locale, no stdio.
struct Estado {
    int carpeta = -1;
    // [layer][signal]; capas[signal] says how many layers are in place.
    struct sigaction anteriores[2][NUMERO_SENALES] {};
    std::atomic<int> capas[NUMERO_SENALES] {};
    char version[64] = {};
    char fecha_ultimo[16] = {};
    unsigned numero_ultimo = 0;
    std::atomic<int> informando{0};
};
Estado estado;

// The alternate stack: a stack overflow leaves no room on the thread's own stack for a handler.
// The previous handler runs on it too, so it is generous.
constexpr std::size_t TAMANO_PILA_ALTERNATIVA = 256 * 1024;
alignas(16) char pila_alternativa[TAMANO_PILA_ALTERNATIVA];

int indice_de(int senal) {
    for (int i = 0; i < NUMERO_SENALES; ++i)
        if (SENALES[i] == senal) return i;
    return -1;
}

// --- async-signal-safe text -------------------------------------------------------------------

struct Texto {
    char datos[512];
    std::size_t largo = 0;
    void poner(const char* s) {
        while (*s != '\0' && largo + 1 < sizeof datos) datos[largo++] = *s++;
        datos[largo] = '\0';
    }
    void numero(unsigned long long n, int cifras_minimas = 1) {
        char cifras[24];
        int k = 0;
        do {
            cifras[k++] = static_cast<char>('0' + n % 10);
            n /= 10;
        } while (n != 0 && k < 24);
        while (k < cifras_minimas && k < 24) cifras[k++] = '0';
        while (k > 0 && largo + 1 < sizeof datos) datos[largo++] = cifras[--k];
        datos[largo] = '\0';
    }
    void hexadecimal(unsigned long long n) {
        poner("0x");
        for (int desplazamiento = 60; desplazamiento >= 0; desplazamiento -= 4) {
            const char c = "0123456789abcdef"[(n >> desplazamiento) & 0xF];
            if (largo + 1 < sizeof datos) datos[largo++] = c;
        }
        datos[largo] = '\0';
    }
};

void escribir_todo(int fd, const char* datos, std::size_t largo) {
    while (largo > 0) {
        const ssize_t n = ::write(fd, datos, largo);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        datos += n;
        largo -= static_cast<std::size_t>(n);
    }
}

struct FechaHora {
    long long anio;
    unsigned mes, dia, hora, minuto, segundo;
};

// Civil date from a count of days since 1970-01-01 (H. Hinnant's days_from_civil inverse): the
// handler cannot call gmtime, which may take a lock.
FechaHora fecha_utc(long long segundos) {
    long long dias = segundos / 86400;
    long long resto = segundos % 86400;
    if (resto < 0) {
        resto += 86400;
        --dias;
    }
    dias += 719468;
    const long long era = (dias >= 0 ? dias : dias - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(dias - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    const long long y = static_cast<long long>(yoe) + era * 400 + (m <= 2 ? 1 : 0);
    return {y, m, d, static_cast<unsigned>(resto / 3600), static_cast<unsigned>(resto % 3600 / 60),
            static_cast<unsigned>(resto % 60)};
}

// Opens a new report file in the folder: "fallo-AAAAMMDD-HHMMSS.txt", or "-N" before the extension
// when that name is taken. Never replaces anything, never follows a link.
int abrir_informe(const FechaHora& f, Texto& nombre) {
    Texto fecha;
    fecha.numero(static_cast<unsigned long long>(f.anio), 4);
    fecha.numero(f.mes, 2);
    fecha.numero(f.dia, 2);
    fecha.poner("-");
    fecha.numero(f.hora, 2);
    fecha.numero(f.minuto, 2);
    fecha.numero(f.segundo, 2);
    unsigned primero = 1;
    if (fecha.largo == LARGO_FECHA && estado.fecha_ultimo[0] != '\0' &&
        std::memcmp(fecha.datos, estado.fecha_ultimo, LARGO_FECHA) <= 0) {
        std::memcpy(fecha.datos, estado.fecha_ultimo, LARGO_FECHA);
        primero = estado.numero_ultimo + 1;
    }
    for (unsigned n = primero; n < 100; ++n) {
        nombre.largo = 0;
        nombre.poner("fallo-");
        nombre.poner(fecha.datos);
        if (n > 1) {
            nombre.poner("-");
            nombre.numero(n);
        }
        nombre.poner(".txt");
        const int fd = ::openat(estado.carpeta, nombre.datos, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                S_IRUSR | S_IWUSR);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

void escribir_informe(int senal, const siginfo_t* info) {
    struct timespec ahora {};
    ::clock_gettime(CLOCK_REALTIME, &ahora);
    const FechaHora f = fecha_utc(static_cast<long long>(ahora.tv_sec));
    Texto nombre;
    const int fd = abrir_informe(f, nombre);
    if (fd < 0) return;

    Texto t;
    t.poner("Informe de fallo del launcher de Zenth Roleplay\nVersión: ");
    t.poner(estado.version);
    t.poner("\nSeñal: ");
    t.poner(nombre_senal(senal));
    t.poner(" (");
    t.numero(static_cast<unsigned>(senal));
    t.poner(")\nHora (UTC): ");
    t.numero(static_cast<unsigned long long>(f.anio), 4);
    t.poner("-");
    t.numero(f.mes, 2);
    t.poner("-");
    t.numero(f.dia, 2);
    t.poner(" ");
    t.numero(f.hora, 2);
    t.poner(":");
    t.numero(f.minuto, 2);
    t.poner(":");
    t.numero(f.segundo, 2);
    t.poner("\nHilo: ");
    t.numero(static_cast<unsigned long long>(::syscall(SYS_gettid)));
    if (info != nullptr && (senal == SIGSEGV || senal == SIGBUS)) {
        t.poner("\nDirección: ");
        t.hexadecimal(reinterpret_cast<unsigned long long>(info->si_addr));
    }
    t.poner("\nPila:\n");
    escribir_todo(fd, t.datos, t.largo);

    void* marcos[64];
    const int n = ::backtrace(marcos, 64);
    ::backtrace_symbols_fd(marcos, n, fd);
    ::fsync(fd);
    ::close(fd);
}

[[noreturn]] void morir_con(int senal) {
    struct sigaction defecto {};
    defecto.sa_handler = SIG_DFL;
    sigemptyset(&defecto.sa_mask);
    ::sigaction(senal, &defecto, nullptr);
    sigset_t mascara;
    sigemptyset(&mascara);
    sigaddset(&mascara, senal);
    // The signal is blocked while its handler runs: raised now, it is delivered (with the default
    // action) the moment it is unblocked.
    ::raise(senal);
    ::pthread_sigmask(SIG_UNBLOCK, &mascara, nullptr);
    // Only reached if something else keeps the signal from ending the process.
    ::_exit(128 + senal);
}

[[gnu::tls_model("initial-exec")]] thread_local int profundidad[NUMERO_SENALES];
[[gnu::tls_model("initial-exec")]] thread_local bool rendida[NUMERO_SENALES];

bool hay_manejador(const struct sigaction& accion) {
    return (accion.sa_flags & SA_SIGINFO) != 0 ? accion.sa_sigaction != nullptr
                                                 : accion.sa_handler != SIG_DFL && accion.sa_handler != SIG_IGN;
}

void al_recibir(int senal, siginfo_t* info, void* contexto) {
    const int errno_guardado = errno;
    const int i = indice_de(senal);
    if (i < 0) return;
    const int capa = estado.capas[i].load(std::memory_order_acquire) - 1 - profundidad[i];
    if (profundidad[i] == 0) rendida[i] = false;
    if (capa >= 0 && hay_manejador(estado.anteriores[capa][i])) {
        const struct sigaction& anterior = estado.anteriores[capa][i];
        ++profundidad[i];
        if ((anterior.sa_flags & SA_SIGINFO) != 0)
            anterior.sa_sigaction(senal, info, contexto);
        else
            anterior.sa_handler(senal);
        --profundidad[i];
        struct sigaction actual {};
        ::sigaction(senal, nullptr, &actual);
        if (!rendida[i] && ((actual.sa_flags & SA_SIGINFO) != 0 || actual.sa_handler != SIG_DFL)) {
            errno = errno_guardado;
            return;
        }
    }
    if (profundidad[i] > 0) {
        // A layer below the outermost: the outermost one reports.
        rendida[i] = true;
        errno = errno_guardado;
        return;
    }
    // One report per crash: a second thread that crashes meanwhile waits for the first to end the
    // process (and ends it itself should that take too long).
    if (estado.informando.exchange(1) != 0) {
        for (int k = 0; k < 100; ++k) {
            struct timespec pausa {0, 100'000'000};
            ::nanosleep(&pausa, nullptr);
        }
        morir_con(senal);
    }
    escribir_informe(senal, info);
    morir_con(senal);
}

struct sigaction accion_nuestra() {
    struct sigaction accion {};
    accion.sa_sigaction = al_recibir;
    accion.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&accion.sa_mask);
    return accion;
}

}  // namespace

const char* extension_informe_fallo() { return ".txt"; }

std::optional<std::string> instalar_informe_fallo(const std::filesystem::path& carpeta, std::string_view version,
                                                  std::string_view fecha_ultimo, unsigned numero_ultimo) {
    const int fd = ::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::string("no se pudo abrir la carpeta de informes: ") + std::strerror(errno);
    estado.carpeta = fd;
    const std::size_t largo = std::min(version.size(), sizeof estado.version - 1);
    std::memcpy(estado.version, version.data(), largo);
    estado.version[largo] = '\0';
    if (fecha_ultimo.size() == LARGO_FECHA) {
        std::memcpy(estado.fecha_ultimo, fecha_ultimo.data(), LARGO_FECHA);
        estado.numero_ultimo = numero_ultimo;
    }

    // backtrace loads libgcc's unwinder on its first call, which allocates: done here, not in the
    // handler.
    void* marco[1];
    ::backtrace(marco, 1);

    stack_t pila {};
    pila.ss_sp = pila_alternativa;
    pila.ss_size = TAMANO_PILA_ALTERNATIVA;
    pila.ss_flags = 0;
    if (::sigaltstack(&pila, nullptr) != 0)
        return std::string("no se pudo preparar la pila de señales: ") + std::strerror(errno);

    for (int i = 0; i < NUMERO_SENALES; ++i) {
        if (estado.capas[i].load() != 0) continue;
        // The layer counts before the handler is in place: a signal in between finds layer 0's
        // predecessor already there.
        ::sigaction(SENALES[i], nullptr, &estado.anteriores[0][i]);
        estado.capas[i].store(1, std::memory_order_release);
        const struct sigaction accion = accion_nuestra();
        if (::sigaction(SENALES[i], &accion, nullptr) != 0)
            return std::string("no se pudo instalar el manejador de ") + nombre_senal(SENALES[i]) + ": " +
                   std::strerror(errno);
    }
    return std::nullopt;
}

void reafirmar_informe_fallo() {
    // Only where the handlers are in place, and once.
    if (estado.capas[0].load() == 0) return;
    static bool hecho = false;
    if (hecho) return;
    hecho = true;
    // The JavaScript library's handlers go in now (see the top of this file). The context is
    // kept, idle, for the life of the process: dropping it would tear down its virtual machine,
    // work the process gains nothing from, and whose clean-up UBSan misreads (libstdc++'s
    // shared_ptr release, inlined into the library, seen through our instrumented copy).
    static JSCContext* const contexto_js = jsc_context_new();
    (void)contexto_js;
    for (int i = 0; i < NUMERO_SENALES; ++i) {
        struct sigaction actual {};
        if (::sigaction(SENALES[i], nullptr, &actual) != 0) continue;
        if ((actual.sa_flags & SA_SIGINFO) != 0 && actual.sa_sigaction == al_recibir) continue;
        if (estado.capas[i].load() != 1) continue;
        estado.anteriores[1][i] = actual;
        // Counted first: a signal in between goes through the library and layer 1 to layer 0,
        // once more than needed, which changes nothing.
        estado.capas[i].store(2, std::memory_order_release);
        const struct sigaction accion = accion_nuestra();
        ::sigaction(SENALES[i], &accion, nullptr);
    }
}

namespace {
constexpr std::size_t TAMANO_PILA_HILO = 128 * 1024;
}  // namespace

PilaParaFallos::PilaParaFallos() {
    stack_t actual {};
    if (::sigaltstack(nullptr, &actual) != 0 || (actual.ss_flags & SS_DISABLE) == 0) return;
    // Mapped, not allocated: its pages cost nothing until a crash touches them.
    void* pila = ::mmap(nullptr, TAMANO_PILA_HILO, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pila == MAP_FAILED) return;
    stack_t nueva {};
    nueva.ss_sp = pila;
    nueva.ss_size = TAMANO_PILA_HILO;
    if (::sigaltstack(&nueva, nullptr) != 0) {
        ::munmap(pila, TAMANO_PILA_HILO);
        return;
    }
    pila_ = pila;
}

PilaParaFallos::~PilaParaFallos() {
    if (pila_ == nullptr) return;
    stack_t apagada {};
    apagada.ss_flags = SS_DISABLE;
    ::sigaltstack(&apagada, nullptr);
    ::munmap(pila_, TAMANO_PILA_HILO);
}

// A text report holds no memory of the process: nothing to hide.
void ocultar_en_informe_fallo(std::string_view) {}

}  // namespace zenth::plataforma
