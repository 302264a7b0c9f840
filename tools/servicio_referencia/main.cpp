// servicio-referencia: the reference community web service as a program, for the demo and for
// trying the launcher by hand.
//
//   servicio-referencia [--config datos.json] [--puerto N] [--ca archivo.pem] [--estado archivo.json]
//
// --config: a JSON object, every member optional:
//   "registrados":      ["Ana", ...]           names the verification accepts
//   "clave_launcher":   "..."                  X-Zenth-Launcher value required (absent: not checked)
//   "carpeta_juego":    "ruta"                 whitelist built from this folder, its files under /updates/
//   "barras_invertidas": true                  whitelist paths with "\" instead of "/"
//   "whitelist":        [{"file_name":..,"file_hash":..}, ...]   rows (replace those of carpeta_juego)
//   "respuesta_whitelist": {...}               the whole whitelist answer
//   "carpeta_actualizaciones": "ruta"          files under /updates/ (when no carpeta_juego)
//   "version":          {...}                  the version answer (default: 1.0.1 and this service's
//                                              launcher address)
//   "lanzador":         "ruta"                 file served as the launcher download, signed
// Relative paths are taken from the config file's folder.
// --puerto: the port (default: an ephemeral one). --ca: where to write the CA certificate (default:
// "ca-servicio-referencia.pem" in the current folder).
//
// Once listening it prints one JSON line to stdout and, with --estado, writes the same object to
// that file: {"url": base address, "puerto": N, "ca": absolute CA path, "clave_publica": base64 of
// the Ed25519 key that signs the launcher download, "pid": process id}. It then serves until
// SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "tools/servicio_referencia/servicio_referencia.h"

namespace {

volatile std::sig_atomic_t g_terminar = 0;

void al_senal(int) { g_terminar = 1; }

[[noreturn]] void uso(const char* error) {
    std::fprintf(stderr, "servicio-referencia: %s\n", error);
    std::fprintf(stderr,
                 "uso: servicio-referencia [--config datos.json] [--puerto N] [--ca archivo.pem] "
                 "[--estado archivo.json]\n");
    std::exit(2);
}

std::string leer(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw std::runtime_error("no se puede leer " + p.string());
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    using zenth::referencia::json;
    fs::path config;
    fs::path ca = "ca-servicio-referencia.pem";
    fs::path estado;
    int puerto = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) uso(("falta el valor de " + a).c_str());
        const char* v = argv[++i];
        if (a == "--config")
            config = v;
        else if (a == "--puerto")
            puerto = std::atoi(v);
        else if (a == "--ca")
            ca = v;
        else if (a == "--estado")
            estado = v;
        else
            uso(("opción desconocida: " + a).c_str());
    }

    try {
        zenth::referencia::ServicioReferencia::Opciones opciones;
        opciones.puerto = puerto;
        opciones.dias_validez = 365;
        zenth::referencia::ServicioReferencia s(opciones);

        if (!config.empty()) {
            const json c = json::parse(leer(config));
            if (!c.is_object()) throw std::runtime_error("la configuración no es un objeto JSON");
            const fs::path base = fs::absolute(config).parent_path();
            const auto ruta = [&](const char* clave) { return base / fs::path(c.at(clave).get<std::string>()); };
            for (const auto& n : c.value("registrados", json::array())) s.registrar_jugador(n.get<std::string>());
            if (c.contains("clave_launcher")) s.establecer_clave_launcher(c["clave_launcher"].get<std::string>());
            if (c.contains("carpeta_juego")) s.usar_carpeta_juego(ruta("carpeta_juego"), c.value("barras_invertidas", false));
            if (c.contains("carpeta_actualizaciones")) s.servir_carpeta_actualizaciones(ruta("carpeta_actualizaciones"));
            if (c.contains("whitelist")) s.establecer_whitelist(c["whitelist"]);
            if (c.contains("respuesta_whitelist")) s.establecer_respuesta_whitelist(c["respuesta_whitelist"]);
            if (c.contains("version")) s.establecer_respuesta_version(c["version"]);
            if (c.contains("lanzador")) s.establecer_lanzador(leer(ruta("lanzador")));
        }

        s.escribir_ca_pem(ca);
        const json info = {{"url", s.url_base()},
                           {"puerto", s.puerto()},
                           {"ca", fs::absolute(ca).lexically_normal().string()},
                           {"clave_publica", s.clave_publica_base64()},
                           {"pid", static_cast<long>(::getpid())}};
        if (!estado.empty()) {
            // Written beside and renamed, so a reader never sees half a file.
            const fs::path tmp = fs::path(estado.string() + ".tmp");
            std::ofstream(tmp, std::ios::binary | std::ios::trunc) << info.dump() << "\n";
            fs::rename(tmp, estado);
        }
        std::cout << info.dump() << std::endl;

        std::signal(SIGINT, al_senal);
        std::signal(SIGTERM, al_senal);
        while (!g_terminar) ::usleep(50 * 1000);
        s.detener();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "servicio-referencia: %s\n", e.what());
        return 1;
    }
    return 0;
}
