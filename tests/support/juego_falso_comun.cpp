// The parts of the fake game's helpers that are the same on every platform; the process calls
// they rest on are in juego_falso.cpp and win32/juego_falso.cpp.
#include "tests/support/juego_falso.h"

#include <fstream>
#include <string>
#include <utility>

#include "launcher/audio/musica.h"
#include "tests/support/consola_capturada.h"

namespace zenth::pruebas {

void crear_juego_limpio(const std::filesystem::path& carpeta) {
    instalar_juego_falso(carpeta, "samp.exe");
    instalar_juego_falso(carpeta, "gta_sa.exe");
    const std::pair<const char*, std::string> archivos[] = {
        {"samp.dll", "cliente multijugador"},
        {"data/gta.dat", "IDE DATA\\DEFAULT.IDE\n"},
        {"models/gta3.img", std::string(200000, 'm')},
        {"stream.ini", "memory=128\n"},
        {"text/american.gxt", "textos"},
    };
    for (const auto& [ruta, contenido] : archivos) {
        // ofstream does not create folders: data/gta.dat needs carpeta/data first. For samp.dll
        // the parent is carpeta itself, which already exists, and the call does nothing.
        std::filesystem::create_directories((carpeta / ruta).parent_path());
        std::ofstream(carpeta / ruta, std::ios::binary) << contenido;
    }
}

JuegoFalso::~JuegoFalso() { terminar(); }

// Once the child is reaped the system may give its pid to another process, so reaped_ is tested
// before /proc.
bool JuegoFalso::vivo() const { return !reaped_ && proceso_vivo(pid_); }

void JuegoFalso::terminar() {
    // Makes a second call do nothing, such as the destructor's after an explicit terminar(); a
    // signal then could reach a process that reused the pid.
    if (reaped_ || pid_ <= 0) return;
    terminar_por_pid(pid_);
    reaped_ = true;
}

void PruebaConJuego::SetUp() {
    // Gives processes still ending up to the default 20 seconds to go. A fatal failure here makes
    // gtest skip the test body.
    ASSERT_TRUE(esperar_hasta([] { return procesos_de_juego_vivos().empty(); }))
        << "a process named samp.exe or gta_sa.exe is already running";
}

void PruebaConJuego::TearDown() { audio::_musica_activa = true; }

}  // namespace zenth::pruebas
