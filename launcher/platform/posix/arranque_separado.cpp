#include "launcher/platform/posix/arranque_separado.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zenth::plataforma::posix {
namespace {

std::string texto_error(int e) { return std::generic_category().message(e); }

// Only async-signal-safe calls from here on: the launcher has other threads, and in the forked
// copy their locks may be held forever.
[[noreturn]] void informar_y_salir(int fd, int e, int codigo) {
    while (write(fd, &e, sizeof e) < 0 && errno == EINTR) {
    }
    _exit(codigo);
}

[[noreturn]] void ejecutar_nieto(const char* programa, char* const argv[], char* const entorno[], SalidaEstandar salida,
                                 int fd_error) {
    // Its own session: a terminal's Ctrl-C or hang-up aimed at the launcher leaves it alone.
    setsid();
    // Nothing the launcher set up for itself passes on: blocked signals, ignored signals (exec
    // keeps SIG_IGN), open descriptors (the UI server's port among them).
    sigset_t vacio;
    sigemptyset(&vacio);
    sigprocmask(SIG_SETMASK, &vacio, nullptr);
    struct sigaction por_defecto {};
    por_defecto.sa_handler = SIG_DFL;
    sigemptyset(&por_defecto.sa_mask);
    for (int s = 1; s < NSIG; ++s) sigaction(s, &por_defecto, nullptr);
    if (salida == SalidaEstandar::nula) {
        const int nulo = open("/dev/null", O_RDWR);
        if (nulo >= 0) {
            dup2(nulo, 0);
            dup2(nulo, 1);
            dup2(nulo, 2);
        }
    }
    close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);  // the error pipe is close-on-exec already

    execve(programa, argv, entorno);
    informar_y_salir(fd_error, errno, 127);
}

}  // namespace

std::optional<std::string> arrancar_separado(const char* programa, char* const argv[], SalidaEstandar salida,
                                             char* const entorno[]) {
    if (entorno == nullptr) entorno = environ;
    // The grandchild reports a failed exec through this pipe; a successful exec closes it.
    int tubo[2];
    if (pipe2(tubo, O_CLOEXEC) != 0) return texto_error(errno);

    // Two forks: the child exits at once and is reaped here, so the program itself belongs to
    // init and never lingers as a zombie of the launcher, without anything waiting for it.
    const pid_t hijo = fork();
    if (hijo < 0) {
        const int e = errno;
        close(tubo[0]);
        close(tubo[1]);
        return texto_error(e);
    }
    if (hijo == 0) {
        close(tubo[0]);
        const pid_t nieto = _Fork();
        if (nieto < 0) informar_y_salir(tubo[1], errno, 1);
        if (nieto == 0) ejecutar_nieto(programa, argv, entorno, salida, tubo[1]);
        _exit(0);
    }

    close(tubo[1]);
    int estado = 0;
    while (waitpid(hijo, &estado, 0) < 0 && errno == EINTR) {
    }
    // ECHILD (SIGCHLD ignored elsewhere) needs no reaping either.

    int error_hijo = 0;
    ssize_t leido;
    while ((leido = read(tubo[0], &error_hijo, sizeof error_hijo)) < 0 && errno == EINTR) {
    }
    close(tubo[0]);
    if (leido == static_cast<ssize_t>(sizeof error_hijo)) return texto_error(error_hijo);
    if (leido != 0) return std::string("no se supo si el proceso arrancó");
    return std::nullopt;
}

namespace {

std::optional<std::string> buscar_en_path(std::string_view programa) {
    const char* path = std::getenv("PATH");
    std::string_view resto = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const auto dos_puntos = resto.find(':');
        std::string carpeta(resto.substr(0, dos_puntos));
        if (carpeta.empty()) carpeta = ".";
        const std::string candidato = carpeta + "/" + std::string(programa);
        if (::access(candidato.c_str(), X_OK) == 0) return candidato;
        if (dos_puntos == std::string_view::npos) return std::nullopt;
        resto.remove_prefix(dos_puntos + 1);
    }
}

}  // namespace

std::optional<std::string> abrir_con_xdg_open(const std::string& argumento) {
    const auto programa = buscar_en_path("xdg-open");
    if (!programa) return std::string("no se encontró xdg-open");
    std::string nombre = "xdg-open";
    std::string copia = argumento;
    char* argv[] = {nombre.data(), copia.data(), nullptr};
    if (const auto motivo = arrancar_separado(programa->c_str(), argv, SalidaEstandar::nula))
        return "no se pudo iniciar xdg-open: " + *motivo;
    return std::nullopt;
}

}  // namespace zenth::plataforma::posix
