#include "launcher/platform/procesos.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace zenth::plataforma {
namespace {

// Reads a small /proc file whole (or its first bytes). -1 when it cannot be read.
ssize_t leer_archivo_proc(const char* pid_texto, const char* archivo, char* buf, size_t capacidad) {
    char ruta[64];
    std::snprintf(ruta, sizeof ruta, "/proc/%s/%s", pid_texto, archivo);
    const int fd = open(ruta, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    ssize_t total = 0;
    while (static_cast<size_t>(total) < capacidad) {
        const ssize_t n = read(fd, buf + total, capacidad - static_cast<size_t>(total));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        total += n;
    }
    close(fd);
    return total;
}

std::string_view ultimo_componente(std::string_view ruta) {
    const auto barra = ruta.find_last_of("/\\");
    return barra == std::string_view::npos ? ruta : ruta.substr(barra + 1);
}

// A Windows program under Wine runs as a process of Wine's loader (wine, wine64, their
// -preloader forms, or a Proton or Lutris build of them), whose argv[0] Wine sets to the
// program's own path (Windows or Unix form). Wine also renames the process after the program's
// .exe, but that name is cut to 15 bytes and older Wine builds leave the loader's name in place;
// argv[0] gives the whole name. Only argv[0] counts: a helper that merely mentions a game's name
// in its arguments is another program.
std::optional<std::string> nombre_en_wine(const char* pid_texto, std::string_view comm) {
    char ruta[64];
    std::snprintf(ruta, sizeof ruta, "/proc/%s/exe", pid_texto);
    char destino[4096];
    const ssize_t n = readlink(ruta, destino, sizeof destino);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof destino) return std::nullopt;
    if (ultimo_componente(std::string_view(destino, static_cast<size_t>(n))).rfind("wine", 0) != 0)
        return std::nullopt;
    char cmdline[4096];
    const ssize_t leidos = leer_archivo_proc(pid_texto, "cmdline", cmdline, sizeof cmdline);
    if (leidos <= 0) return std::nullopt;
    const std::string_view argv0(cmdline, strnlen(cmdline, static_cast<size_t>(leidos)));
    const std::string_view imagen = ultimo_componente(argv0);
    if (imagen.empty()) return std::nullopt;
    // The name Wine gave the process must be the start of argv[0]'s (argv[0] is the program's to
    // rewrite), unless Wine left the loader's own name.
    if (comm.rfind("wine", 0) != 0 && imagen.substr(0, comm.size()) != comm) return std::nullopt;
    return std::string(imagen);
}

// /proc/<pid>/stat: "pid (comm) S ...". comm may itself hold ") ", so the state follows the last
// ')'. comm is the executable's file name cut to 15 bytes.
bool leer_proceso(const char* pid_texto, ProcesoEnEjecucion& proceso) {
    char buf[512];
    const ssize_t n = leer_archivo_proc(pid_texto, "stat", buf, sizeof buf - 1);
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
    const std::string_view comm = stat.substr(abre + 1, cierra - abre - 1);
    if (auto windows = nombre_en_wine(pid_texto, comm)) proceso.nombre = std::move(*windows);
    else proceso.nombre.assign(comm);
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
