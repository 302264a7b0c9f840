// Real processes that carry the game's names, for the launch and monitor tests.
//
// The fake game is a small program copied into a test's folder as samp.exe or gta_sa.exe (a
// process's name is its file name); it records its pid, arguments and working directory next to
// itself and sleeps until killed. Every process a test starts here is ended by its pid.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zenth::pruebas {

// Copies the fake game to carpeta/nombre, executable. Returns its path.
std::filesystem::path instalar_juego_falso(const std::filesystem::path& carpeta, const std::string& nombre);

// The clean game as the community publishes it in the end-to-end tests: the fake game as samp.exe
// and gta_sa.exe and five data files, seven in all (so a scan reports progress at the fifth and
// the seventh).
void crear_juego_limpio(const std::filesystem::path& carpeta);

struct RegistroJuegoFalso {
    pid_t pid = 0;
    std::vector<std::string> argv;
    std::string cwd;
};

// Records of every fake game started from `ejecutable`, in no particular order.
std::vector<RegistroJuegoFalso> registros_juego_falso(const std::filesystem::path& ejecutable);

// True while the process exists and has not ended (a zombie counts as ended).
bool proceso_vivo(pid_t pid);

// Kills a process by pid: SIGKILL, then reaps it when it is this test's child, or waits (bounded)
// until it is gone or only a zombie of another parent. True when it is no longer running.
bool terminar_por_pid(pid_t pid);

// Waits (bounded) until the process is no longer running, without killing it.
bool esperar_fin(pid_t pid, int limite_ms = 20000);

// Pids of the live processes named samp.exe or gta_sa.exe (any letter case) on the machine.
std::vector<pid_t> procesos_de_juego_vivos();

// Base of the suites that start game processes (their names end in "ConJuego", which ctest runs
// one at a time): the launcher's monitor kills every process named like the game on the machine,
// so none but the test's own may run; the music is left unmuted afterwards.
class PruebaConJuego : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

// Ends every pid it was given, by terminar_por_pid, when it goes out of scope: a test that fails
// half-way still leaves nothing running.
class PidsATerminar {
public:
    ~PidsATerminar() {
        for (const pid_t pid : pids_) terminar_por_pid(pid);
    }
    void agregar(pid_t pid) { pids_.push_back(pid); }

private:
    std::vector<pid_t> pids_;
};

// A fake game this test starts itself, as its own child. The destructor kills and reaps it.
class JuegoFalso {
public:
    // Starts `ejecutable` (installed with instalar_juego_falso) and waits until it runs under
    // its own name.
    explicit JuegoFalso(const std::filesystem::path& ejecutable);
    ~JuegoFalso();
    JuegoFalso(const JuegoFalso&) = delete;
    JuegoFalso& operator=(const JuegoFalso&) = delete;

    pid_t pid() const { return pid_; }
    bool vivo() const;
    // Ends it as if it had exited by itself; reaped at once.
    void terminar();

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
};

}  // namespace zenth::pruebas
