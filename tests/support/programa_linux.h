// A Linux program run by a test, from either build: a child process of the Linux test program, and
// from the Windows test program under Wine, a Unix process that Wine starts for it (CreateProcessW
// on an ELF file forks and execs it, as Wine's `start /unix` does). Wine hands back no process
// handle for such a program, so there a bash in between writes the program's Linux pid and its
// exit code to files, and signals go through /bin/kill. Either way the program is ended by its pid:
// the destructor sends SIGKILL to it if it still runs.
//
// Servers for both builds (nginx) and the curl tool run this way; on a real Windows machine there
// are none: hay_programas_linux() is false and such tests skip.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zenth::pruebas {

// Linux, or Windows code under Wine.
bool hay_programas_linux();

// A path of this platform as Linux programs name it (itself on Linux).
std::string ruta_linux(const std::filesystem::path& ruta);
// A Linux path as this platform names it (Wine's drive Z: is the Linux root).
std::filesystem::path ruta_local(const std::string& ruta_linux);

class ProgramaLinux {
public:
    // argumentos[0] is the program's Linux path; the arguments are given to it as they are (paths
    // in them as ruta_linux writes them). salida and errores: files for its output (this platform's
    // paths); empty: discarded. Throws std::runtime_error when it cannot start.
    explicit ProgramaLinux(const std::vector<std::string>& argumentos, const std::filesystem::path& salida = {},
                           const std::filesystem::path& errores = {});
    ~ProgramaLinux();
    ProgramaLinux(const ProgramaLinux&) = delete;
    ProgramaLinux& operator=(const ProgramaLinux&) = delete;

    long pid() const;
    // A signal by number (15 SIGTERM, 9 SIGKILL) to the program's pid.
    void senal(int numero);
    // Its exit code once it has ended, polling up to limite; -signal when a signal ended it;
    // nullopt while it runs.
    std::optional<int> esperar_fin(std::chrono::milliseconds limite);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// Runs the program to its end: its exit code, or nullopt when it was still running at the limit
// (it is then killed).
std::optional<int> ejecutar_programa_linux(const std::vector<std::string>& argumentos,
                                           const std::filesystem::path& salida, const std::filesystem::path& errores,
                                           std::chrono::milliseconds limite);

}  // namespace zenth::pruebas
