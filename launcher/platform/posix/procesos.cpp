#include "launcher/platform/procesos.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace zenth::plataforma {
namespace {

// /proc/<pid>/stat: "pid (comm) S ...". comm may itself hold ") ", so the state follows the last
// ')'. comm is the executable's file name cut to 15 bytes; Wine names a Windows program's
// process after its .exe.
bool leer_proceso(const char* pid_texto, ProcesoEnEjecucion& proceso) {
    char ruta[64];
    std::snprintf(ruta, sizeof ruta, "/proc/%s/stat", pid_texto);
    const int fd = open(ruta, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[512];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf - 1)) < 0 && errno == EINTR) {
    }
    close(fd);
    if (n <= 0) return false;
    const std::string_view stat(buf, static_cast<size_t>(n));
    const auto abre = stat.find('(');
    const auto cierra = stat.rfind(')');
    if (abre == std::string_view::npos || cierra == std::string_view::npos || cierra < abre ||
        cierra + 2 >= stat.size())
        return false;
    const char estado = stat[cierra + 2];
    // Ended but not yet reaped (Z), or on its way out (X): not a running process.
    if (estado == 'Z' || estado == 'X') return false;
    proceso.nombre.assign(stat.substr(abre + 1, cierra - abre - 1));
    return true;
}

}  // namespace

void recorrer_procesos(const std::function<bool(const ProcesoEnEjecucion&)>& visitar) {
    DIR* dir = opendir("/proc");
    if (dir == nullptr) return;
    while (const dirent* entrada = readdir(dir)) {
        const char* nombre = entrada->d_name;
        char* fin = nullptr;
        const long long pid = std::strtoll(nombre, &fin, 10);
        if (fin == nombre || *fin != '\0' || pid <= 0) continue;
        ProcesoEnEjecucion proceso;
        proceso.id = pid;
        if (!leer_proceso(nombre, proceso)) continue;
        if (!visitar(proceso)) break;
    }
    closedir(dir);
}

bool matar_proceso(std::int64_t id) {
    if (id <= 0) return false;  // 0 and negatives would aim at whole process groups
    return kill(static_cast<pid_t>(id), SIGKILL) == 0;
}

}  // namespace zenth::plataforma
