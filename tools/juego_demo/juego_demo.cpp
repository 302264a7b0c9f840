// Stand-in for the game's two programs in the demo. The demo copies it into its game folder as
// samp.exe and gta_sa.exe: a process is named after its file, and the launcher's monitor finds the
// game by those names. Started as samp.exe (what the launcher runs), it starts gta_sa.exe from its
// own folder with the same server address, as the SA-MP client starts the game. Both say what they
// were given on standard error and then wait, doing nothing, until they are killed.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    std::error_code ec;
    const fs::path propio = fs::read_symlink("/proc/self/exe", ec);
    const std::string nombre = ec ? std::string(argc > 0 ? argv[0] : "?") : propio.filename().string();
    const std::string direccion = argc > 1 ? argv[1] : "(sin dirección)";
    const std::string cwd = fs::current_path(ec).string();
    std::fprintf(stderr, "[%s de demostración] pid %ld, servidor %s, carpeta de trabajo %s\n", nombre.c_str(),
                 static_cast<long>(getpid()), direccion.c_str(), cwd.c_str());

    if (nombre == "samp.exe" && !propio.empty()) {
        const fs::path juego = propio.parent_path() / "gta_sa.exe";
        // The game ends up a child of init when this client is killed first; ignoring SIGCHLD
        // keeps it from lingering as a zombie here when it is killed first.
        std::signal(SIGCHLD, SIG_IGN);
        if (fs::exists(juego, ec)) {
            const std::string ruta = juego.string();
            const pid_t pid = fork();
            if (pid == 0) {
                // Exec keeps SIG_IGN for SIGCHLD; the game gets the default back.
                std::signal(SIGCHLD, SIG_DFL);
                execl(ruta.c_str(), ruta.c_str(), direccion.c_str(), static_cast<char*>(nullptr));
                std::fprintf(stderr, "[samp.exe de demostración] no se pudo iniciar %s: %s\n", ruta.c_str(),
                             std::strerror(errno));
                _exit(127);
            }
        }
    }

    for (;;) pause();
}
