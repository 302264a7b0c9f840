/*
 * Starts one child with fork and execv and collects its exit status at most once, either by
 * polling in esperar_fin() or by blocking in senal(SIGKILL). codigo_ records that this happened:
 * from then on the system may give the pid to another process, so the destructor, senal() and
 * esperar_fin() check it before using pid_.
 */
#include "tests/support/proceso_hijo.h"

#include <cerrno>
#include <stdexcept>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/consola_capturada.h"

namespace zenth::pruebas {

ProcesoHijo::ProcesoHijo(const std::vector<std::string>& argumentos, const std::filesystem::path& directorio,
                         const std::filesystem::path& salida, const std::filesystem::path& errores,
                         const std::string&) {
    if (argumentos.empty()) throw std::invalid_argument("ProcesoHijo: no program");
    // Everything the child needs is prepared before fork: after it, only system calls.
    std::vector<char*> argv;
    for (const auto& a : argumentos) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const std::string dir = directorio.string();
    const std::string out = salida.empty() ? "/dev/null" : salida.string();
    const std::string err = errores.empty() ? "/dev/null" : errores.string();
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("ProcesoHijo: fork failed");
    if (pid_ == 0) {
        // Runs before the files are opened, so relative output paths and a relative program path
        // are resolved inside directorio. A failed set-up shows up as exit code 126 and a failed
        // execv as 127, not as an exception. _exit skips the exit handlers and buffered output
        // copied from the parent.
        if (!dir.empty() && ::chdir(dir.c_str()) != 0) ::_exit(126);
        const int fo = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int fe = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int fi = ::open("/dev/null", O_RDONLY);
        if (fo < 0 || fe < 0 || fi < 0) ::_exit(126);
        ::dup2(fi, STDIN_FILENO);
        ::dup2(fo, STDOUT_FILENO);
        ::dup2(fe, STDERR_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
}

ProcesoHijo::~ProcesoHijo() {
    if (pid_ > 0 && !codigo_) senal(SIGKILL);
}

void ProcesoHijo::senal(int numero) {
    if (pid_ <= 0 || codigo_) return;
    ::kill(pid_, numero);
    // Other signals may be handled or ignored by the child, so its end is left for esperar_fin()
    // to collect.
    if (numero != SIGKILL) return;
    int estado = 0;
    while (::waitpid(pid_, &estado, 0) < 0 && errno == EINTR) {
    }
    // An exit with code 3 is stored as 3, a death by SIGKILL as -9.
    codigo_ = WIFEXITED(estado) ? WEXITSTATUS(estado) : -WTERMSIG(estado);
}

std::optional<int> ProcesoHijo::esperar_fin(std::chrono::milliseconds limite) {
    esperar_hasta(
        [&] {
            if (codigo_) return true;
            int estado = 0;
            // With WNOHANG, waitpid returns 0 while the child runs, so the poll continues.
            if (::waitpid(pid_, &estado, WNOHANG) != pid_) return false;
            codigo_ = WIFEXITED(estado) ? WEXITSTATUS(estado) : -WTERMSIG(estado);
            return true;
        },
        static_cast<int>(limite.count()));
    return codigo_;
}

}  // namespace zenth::pruebas
