/*
 * Installs, starts, finds and ends real processes that carry the game's names, by way of fork,
 * waitpid and /proc. A test first copies the program with instalar_juego_falso; JuegoFalso then
 * starts that copy and polls registros_juego_falso until a record with the child's pid turns up.
 * The liveness checks all rest on estado_proceso, so waiting for an end and listing live games
 * agree that a zombie has ended.
 */
#include "tests/support/juego_falso.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "launcher/audio/musica.h"
#include "tests/support/consola_capturada.h"

namespace zenth::pruebas {
namespace {

// The process's state letter from /proc/<pid>/stat, or nullopt when there is no such process.
std::optional<char> estado_proceso(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) return std::nullopt;
    // The process name stands in parentheses and may itself hold spaces or ')', so the last ')' is
    // the one that ends it. In "42 (a) b) S 1" that is index 8, and the state 'S' is at index 10.
    const auto cierra = stat.rfind(')');
    if (cierra == std::string::npos || cierra + 2 >= stat.size()) return std::nullopt;
    return stat[cierra + 2];
}

std::string en_minusculas(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

std::filesystem::path instalar_juego_falso(const std::filesystem::path& carpeta, const std::string& nombre) {
    // A game process outside the lock would be killed by another test's monitor, or would keep
    // another test's monitor from ending: only suites named *ConJuego may run one.
    const std::string minusculas = en_minusculas(nombre);
    if (minusculas == "samp.exe" || minusculas == "gta_sa.exe") {
        const auto* prueba = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string suite = prueba != nullptr ? prueba->test_suite_name() : "";
        // The length is tested first because size() - 8 is unsigned: for a shorter name it would
        // wrap round and compare would throw. ADD_FAILURE marks the test as failed but does not
        // stop it, so the copy below is still made.
        if (suite.size() < 8 || suite.compare(suite.size() - 8, 8, "ConJuego") != 0)
            ADD_FAILURE() << "a game process (" << nombre << ") in suite '" << suite
                          << "', which does not hold the game-process lock: name the suite *ConJuego";
    }
    std::filesystem::create_directories(carpeta);
    const auto destino = carpeta / nombre;
    std::filesystem::copy_file(ZENTH_JUEGO_FALSO, destino, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(destino, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
    return destino;
}

std::vector<RegistroJuegoFalso> registros_juego_falso(const std::filesystem::path& ejecutable) {
    std::vector<RegistroJuegoFalso> r;
    const std::string prefijo = ejecutable.filename().string() + ".";
    std::error_code ec;
    // With ec, a folder that cannot be opened gives an empty list instead of an exception.
    for (const auto& e : std::filesystem::directory_iterator(ejecutable.parent_path(), ec)) {
        const auto nombre = e.path().filename().string();
        // A record is named like samp.exe.1234.json. The half-written samp.exe.1234.json.tmp has
        // the extension .tmp and is passed over.
        if (nombre.rfind(prefijo, 0) != 0 || e.path().extension() != ".json") continue;
        // A record that cannot be parsed or lacks a field is left out, and the others are still
        // returned.
        try {
            std::ifstream in(e.path());
            const auto j = nlohmann::json::parse(in);
            RegistroJuegoFalso reg;
            reg.pid = static_cast<pid_t>(j.at("pid").get<long long>());
            reg.argv = j.at("argv").get<std::vector<std::string>>();
            reg.cwd = j.at("cwd").get<std::string>();
            r.push_back(std::move(reg));
        } catch (...) {
        }
    }
    return r;
}

bool proceso_vivo(pid_t pid) {
    const auto estado = estado_proceso(pid);
    return estado && *estado != 'Z' && *estado != 'X';
}

bool esperar_fin(pid_t pid, int limite_ms) {
    return esperar_hasta([&] { return !proceso_vivo(pid); }, limite_ms);
}

bool terminar_por_pid(pid_t pid) {
    // kill() takes zero and negative values as process groups, and -1 as every process the user
    // may signal, so they are refused.
    if (pid <= 0) return false;
    kill(pid, SIGKILL);
    int estado;
    pid_t r;
    // A signal can interrupt the wait, which is then repeated. For a process that is not our child
    // waitpid fails with ECHILD, and the code goes on to esperar_fin.
    while ((r = waitpid(pid, &estado, 0)) < 0 && errno == EINTR) {
    }
    if (r == pid) return true;
    // Not our child: its new parent reaps it (or, where init does not reap, it stays a zombie).
    return esperar_fin(pid);
}

std::vector<pid_t> procesos_de_juego_vivos() {
    std::vector<pid_t> r;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
        const auto nombre = e.path().filename().string();
        if (nombre.empty() || !std::all_of(nombre.begin(), nombre.end(), ::isdigit)) continue;
        std::ifstream in(e.path() / "comm");
        std::string comm;
        if (!std::getline(in, comm)) continue;
        comm = en_minusculas(comm);
        const auto pid = static_cast<pid_t>(std::stol(nombre));
        // A zombie still has its comm entry, so the name alone does not show that the game is
        // running.
        if ((comm == "samp.exe" || comm == "gta_sa.exe") && proceso_vivo(pid)) r.push_back(pid);
    }
    return r;
}

JuegoFalso::JuegoFalso(const std::filesystem::path& ejecutable) {
    // Both strings are built before fork, which leaves the child nothing to do but execv and
    // _exit.
    std::string ruta = ejecutable.string();
    std::string argumento = "prueba";
    char* argv[] = {ruta.data(), argumento.data(), nullptr};
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        execv(argv[0], argv);
        // Reached only when execv fails. _exit skips the exit handlers and buffered output the
        // child inherited from the test. No record is written then, so the parent's wait below
        // runs to its limit.
        _exit(127);
    }
    // Running under its own name once it has written its record.
    const bool arrancado = esperar_hasta([&] {
        for (const auto& r : registros_juego_falso(ejecutable))
            if (r.pid == pid_) return true;
        return false;
    });
    if (!arrancado) {
        // The destructor will not run after the throw, so the child is killed and reaped here.
        terminar();
        throw std::runtime_error("the fake game did not start: " + ruta);
    }
}

}  // namespace zenth::pruebas
