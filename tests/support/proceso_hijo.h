// A real child process for a test: fork and exec (CreateProcessW on Windows), its output to files,
// and always ended by its own pid (SIGKILL and waitpid; TerminateProcess) if the test has not ended it.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace zenth::pruebas {

class ProcesoHijo {
public:
    // argumentos[0] is the program's path. Empty directorio: the test's own; empty salida/errores:
    // /dev/null. escritorio, on Windows only: the desktop the child starts in (empty: the test's).
    explicit ProcesoHijo(const std::vector<std::string>& argumentos, const std::filesystem::path& directorio = {},
                         const std::filesystem::path& salida = {}, const std::filesystem::path& errores = {},
                         const std::string& escritorio = {});
    ~ProcesoHijo();
    ProcesoHijo(const ProcesoHijo&) = delete;
    ProcesoHijo& operator=(const ProcesoHijo&) = delete;

    pid_t pid() const { return pid_; }
    // Sends the signal and, for SIGKILL, reaps the process.
    void senal(int numero);
    // The exit code once the process has ended, polling up to limite; -signal when a signal ended
    // it; nullopt while it runs.
    std::optional<int> esperar_fin(std::chrono::milliseconds limite);

private:
    pid_t pid_ = -1;
    std::optional<int> codigo_;
    // Windows: the process handle, held so that the pid and the exit code stay the child's.
    [[maybe_unused]] void* asa_ = nullptr;
};

}  // namespace zenth::pruebas
