#include "launcher/platform/script_actualizacion.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zenth::plataforma {
namespace {

// Everything between fork and exec must be async-signal-safe: the launcher has other threads.
void cerrar_descriptores_desde(int primero) {
#ifdef SYS_close_range
    if (syscall(SYS_close_range, static_cast<unsigned>(primero), ~0U, 0U) == 0) return;
#endif
    const long maximo = sysconf(_SC_OPEN_MAX);
    for (long fd = primero; fd < (maximo > 0 ? maximo : 1024); ++fd) close(static_cast<int>(fd));
}

}  // namespace

FormaScript forma_script_actualizacion() {
    return FormaScript::Sh;
}

std::optional<std::string> iniciar_script_actualizacion(const std::filesystem::path& script) {
    const std::string ruta = script.string();
    // The grandchild reports a failed exec through this pipe; a successful exec closes it.
    int aviso[2];
    if (pipe2(aviso, O_CLOEXEC) != 0) return std::string("pipe: ") + std::strerror(errno);

    const pid_t hijo = fork();
    if (hijo < 0) {
        const int e = errno;
        close(aviso[0]);
        close(aviso[1]);
        return std::string("fork: ") + std::strerror(e);
    }
    if (hijo == 0) {
        // A session of its own: no terminal to hang up on it, no process group to be killed with.
        setsid();
        const pid_t nieto = fork();
        if (nieto != 0) _exit(nieto < 0 ? 1 : 0);
        // The launcher's sockets (the UI server's port) and files must not live on in the script
        // or in the new launcher it starts.
        const int nulo = open("/dev/null", O_RDWR);
        if (nulo >= 0) {
            dup2(nulo, 0);
            dup2(nulo, 1);
            dup2(nulo, 2);
        }
        dup2(aviso[1], 3);
        fcntl(3, F_SETFD, FD_CLOEXEC);
        cerrar_descriptores_desde(4);
        const char* argv[] = {"sh", ruta.c_str(), nullptr};
        execv("/bin/sh", const_cast<char* const*>(argv));
        const int e = errno;
        (void)!write(3, &e, sizeof e);
        _exit(127);
    }
    close(aviso[1]);
    int estado = 0;
    while (waitpid(hijo, &estado, 0) < 0 && errno == EINTR) {
    }
    int error_exec = 0;
    ssize_t leidos;
    do {
        leidos = read(aviso[0], &error_exec, sizeof error_exec);
    } while (leidos < 0 && errno == EINTR);
    close(aviso[0]);
    if (!WIFEXITED(estado) || WEXITSTATUS(estado) != 0)
        return std::string("fork: no se pudo crear el proceso");
    if (leidos == static_cast<ssize_t>(sizeof error_exec))
        return std::string("/bin/sh: ") + std::strerror(error_exec);
    return std::nullopt;
}

std::filesystem::path ejecutable_en_curso() {
    std::error_code ec;
    auto ruta = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return ruta;
}

}  // namespace zenth::plataforma
