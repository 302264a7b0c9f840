#include "launcher/platform/comando.h"
#include "launcher/platform/posix/comando_entorno.h"

#include <cerrno>
#include <csignal>
#include <algorithm>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zenth::plataforma {
namespace {

using reloj = std::chrono::steady_clock;

// The identifier sits on the second line; nothing sensible prints more than this.
constexpr size_t LIMITE_SALIDA = 1 << 20;

int milisegundos_hasta(reloj::time_point fin) {
    const auto falta = std::chrono::duration_cast<std::chrono::milliseconds>(fin - reloj::now()).count();
    return falta < 0 ? 0 : static_cast<int>(falta);
}

}  // namespace

SalidaComando ejecutar_comando(const std::vector<std::string>& argumentos, std::chrono::milliseconds limite) {
    return posix::ejecutar_comando_en_entorno(argumentos, environ, false, limite);
}

SalidaComando posix::ejecutar_comando_en_entorno(const std::vector<std::string>& argumentos, char* const entorno[],
                                                 bool con_errores, std::chrono::milliseconds limite) {
    SalidaComando r;
    if (argumentos.empty()) return r;
    const auto fin = reloj::now() + limite;

    int tubo[2];
    if (pipe2(tubo, O_CLOEXEC) != 0) return r;

    posix_spawn_file_actions_t acciones;
    posix_spawnattr_t atributos;
    posix_spawn_file_actions_init(&acciones);
    posix_spawnattr_init(&atributos);
    posix_spawn_file_actions_addopen(&acciones, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&acciones, tubo[1], 1);
    if (con_errores) posix_spawn_file_actions_adddup2(&acciones, tubo[1], 2);
    else posix_spawn_file_actions_addopen(&acciones, 2, "/dev/null", O_WRONLY, 0);
    // A group of its own, so a time-out can end whatever the command has started too; default
    // signal handling and an empty mask, whatever this process has set up for itself.
    sigset_t vacio, por_defecto;
    sigemptyset(&vacio);
    sigemptyset(&por_defecto);
    sigaddset(&por_defecto, SIGPIPE);
    posix_spawnattr_setflags(&atributos, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&atributos, 0);
    posix_spawnattr_setsigmask(&atributos, &vacio);
    posix_spawnattr_setsigdefault(&atributos, &por_defecto);

    std::vector<char*> argv;
    for (const auto& a : argumentos) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    const int error = posix_spawnp(&pid, argv[0], &acciones, &atributos, argv.data(), entorno);
    posix_spawn_file_actions_destroy(&acciones);
    posix_spawnattr_destroy(&atributos);
    close(tubo[1]);
    if (error != 0) {
        close(tubo[0]);
        return r;
    }
    r.iniciado = true;

    // Read while it runs. Once it has ended, take what is left in the pipe and stop: something it
    // started in the background may hold the pipe open for much longer.
    char buf[4096];
    int estado = 0;
    bool terminado = false;
    bool perdido = false;  // reaped by someone else: its exit code is unknown
    bool abierto = true;
    for (;;) {
        if (!terminado) {
            const pid_t w = waitpid(pid, &estado, WNOHANG);
            if (w == pid) terminado = true;
            if (w < 0 && errno == ECHILD) terminado = perdido = true;
        }
        if (abierto) {
            pollfd p{tubo[0], POLLIN, 0};
            const int listo = poll(&p, 1, terminado ? 0 : std::min(milisegundos_hasta(fin), 20));
            if (listo > 0) {
                const ssize_t n = read(tubo[0], buf, sizeof buf);
                if (n > 0) {
                    if (r.salida.size() < LIMITE_SALIDA) r.salida.append(buf, static_cast<size_t>(n));
                    continue;
                }
                if (n < 0 && errno == EINTR) continue;
                abierto = false;
            } else if (listo < 0 && errno != EINTR) {
                abierto = false;
            }
        }
        // Reaching here means nothing was read this turn: after the end, the pipe is drained.
        if (terminado) break;
        if (reloj::now() >= fin) {
            r.agotado = true;
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
            while (waitpid(pid, &estado, 0) < 0 && errno == EINTR) {
            }
            close(tubo[0]);
            return r;
        }
        if (!abierto) usleep(2000);
    }
    close(tubo[0]);
    if (!perdido && WIFEXITED(estado)) r.codigo_salida = WEXITSTATUS(estado);
    return r;
}

std::vector<std::string> comando_uuid_maquina() {
    return {"/bin/sh", "-c",
            "echo UUID; if [ -r /sys/class/dmi/id/product_uuid ]; then cat /sys/class/dmi/id/product_uuid; "
            "else cat /etc/machine-id; fi"};
}

SalidaComando consultar_uuid_maquina(std::chrono::milliseconds limite) {
    return ejecutar_comando(comando_uuid_maquina(), limite);
}

}  // namespace zenth::plataforma
