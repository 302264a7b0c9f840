// servidor-juego-referencia: the reference game server as a program, for the demo and for trying
// the launcher's server status by hand. It answers the SA-MP query on loopback and plays no game.
//
//   servidor-juego-referencia [--puerto N] [--config datos.json] [--estado archivo.json]
//
// --puerto: the UDP port on 127.0.0.1 (default: a free one). --config: a JSON object, every
// member optional: "nombre", "jugadores", "maximo", "modo", "idioma", "contrasena"; the file is
// read again before every answer, so editing it changes what the launcher shows next. A file that
// cannot be read or parsed leaves the previous values. --estado: where to write {"puerto": N} once
// listening (the same line goes to stdout, then one line whenever information queries have come).
// It answers until SIGINT or SIGTERM.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "tools/servidor_juego/servidor_juego_referencia.h"

namespace {

volatile std::sig_atomic_t g_terminar = 0;

void al_senal(int) { g_terminar = 1; }

[[noreturn]] void uso(const std::string& error) {
    std::fprintf(stderr, "servidor-juego-referencia: %s\n", error.c_str());
    std::fprintf(stderr, "uso: servidor-juego-referencia [--puerto N] [--config datos.json] [--estado archivo.json]\n");
    std::exit(2);
}

void leer_datos(const std::filesystem::path& config, zenth::referencia::DatosServidorJuego& datos) {
    std::ifstream in(config, std::ios::binary);
    if (!in) return;
    std::ostringstream ss;
    ss << in.rdbuf();
    const auto j = nlohmann::json::parse(ss.str(), nullptr, false);
    if (!j.is_object()) return;
    try {
        auto nuevos = datos;
        nuevos.nombre = j.value("nombre", nuevos.nombre);
        nuevos.jugadores = j.value("jugadores", nuevos.jugadores);
        nuevos.maximo = j.value("maximo", nuevos.maximo);
        nuevos.modo = j.value("modo", nuevos.modo);
        nuevos.idioma = j.value("idioma", nuevos.idioma);
        nuevos.contrasena = j.value("contrasena", nuevos.contrasena);
        datos = nuevos;
    } catch (const nlohmann::json::exception&) {
        // A member of the wrong type: the previous values stay.
    }
}

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    int puerto = 0;
    fs::path config;
    fs::path estado;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) uso("falta el valor de " + a);
        const char* v = argv[++i];
        if (a == "--puerto")
            puerto = std::atoi(v);
        else if (a == "--config")
            config = v;
        else if (a == "--estado")
            estado = v;
        else
            uso("opción desconocida: " + a);
    }

    try {
        zenth::referencia::ServidorJuegoReferencia::Opciones opciones;
        opciones.puerto = puerto;
        zenth::referencia::ServidorJuegoReferencia servidor(opciones);
        if (!config.empty()) {
            auto datos = std::make_shared<zenth::referencia::DatosServidorJuego>();
            leer_datos(config, *datos);
            servidor.establecer_datos(*datos);
            servidor.al_consultar([config, datos](zenth::referencia::ServidorJuegoReferencia& s) {
                leer_datos(config, *datos);
                s.establecer_datos(*datos);
            });
        }
        const std::string linea = nlohmann::json{{"puerto", servidor.puerto()}}.dump();
        if (!estado.empty()) {
            // Written beside and renamed, so a reader never sees half a file.
            const fs::path tmp = estado.string() + ".tmp";
            std::ofstream(tmp, std::ios::binary | std::ios::trunc) << linea << "\n";
            fs::rename(tmp, estado);
        }
        std::cout << linea << std::endl;

        std::signal(SIGINT, al_senal);
        std::signal(SIGTERM, al_senal);
        // One line per new information query, so the demo's log shows the launcher asking.
        int vistas = 0;
        while (!g_terminar) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const int ahora = servidor.consultas('i');
            if (ahora == vistas) continue;
            vistas = ahora;
            std::cout << "consultas de información recibidas: " << vistas << std::endl;
        }
        servidor.detener();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "servidor-juego-referencia: %s\n", e.what());
        return 1;
    }
    return 0;
}
