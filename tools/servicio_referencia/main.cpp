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
//   "archivo_whitelist": "ruta"                the whole whitelist answer from a file, as
//                                              `zenth-admin whitelist --salida` writes it
//   "carpeta_actualizaciones": "ruta"          files under /updates/ (when no carpeta_juego)
//   "version":          {...}                  the version answer (default: 1.0.1 and this service's
//                                              launcher address)
//   "lanzador":         "ruta"                 file served as the launcher download, signed
//                                              with this service's own key, unless
//   "firma_lanzador":   "ruta"                 the ".sig" file to serve with it instead (one made
//                                              by `zenth-admin firmar`)
//   "fallas":           [{"ruta": "/updates/*", "estancar_tras_bytes": 1000}, ...]   faults, as
//                       inyectar_falla takes them: "ruta" and the members of Falla ("estado",
//                       "cuerpo", "tipo_contenido", "cabeceras" (an object of name: value),
//                       "cerrar_sin_responder", "reiniciar_sin_responder", "estancar",
//                       "estancar_tras_bytes", "cortar_tras_bytes", "reiniciar_tras_bytes",
//                       "goteo_ms", "trozo_goteo", "ignorar_rangos", "ignorar_if_range",
//                       "rango_erroneo", "etag_debil", "sin_validadores", "veces")
// Relative paths are taken from the config file's folder.
// --puerto: the port (default: an ephemeral one). --ca: where to write the CA certificate (default:
// "ca-servicio-referencia.pem" in the current folder). --registro: a file that holds, a few
// milliseconds after each request has arrived, the JSON array of every request so far ({"metodo", "ruta"}), so
// that a test driving this process from outside knows when to strike.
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
                 "[--estado archivo.json] [--registro archivo.json]\n");
    std::exit(2);
}

std::string leer(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw std::runtime_error("no se puede leer " + p.string());
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Written beside and renamed, so a reader never sees half a file.
void escribir_entero(const std::filesystem::path& archivo, const std::string& contenido) {
    const std::filesystem::path tmp = archivo.string() + ".tmp";
    std::ofstream(tmp, std::ios::binary | std::ios::trunc) << contenido;
    std::filesystem::rename(tmp, archivo);
}

zenth::referencia::Falla falla_de(const zenth::referencia::json& f) {
    zenth::referencia::Falla falla;
    if (f.contains("estado")) falla.estado = f["estado"].get<int>();
    if (f.contains("cuerpo")) falla.cuerpo = f["cuerpo"].get<std::string>();
    if (f.contains("tipo_contenido")) falla.tipo_contenido = f["tipo_contenido"].get<std::string>();
    const auto cabeceras = f.value("cabeceras", zenth::referencia::json::object());
    for (const auto& [nombre, valor] : cabeceras.items()) falla.cabeceras.emplace_back(nombre, valor.get<std::string>());
    falla.cerrar_sin_responder = f.value("cerrar_sin_responder", false);
    falla.reiniciar_sin_responder = f.value("reiniciar_sin_responder", false);
    falla.estancar = f.value("estancar", false);
    if (f.contains("estancar_tras_bytes")) falla.estancar_tras_bytes = f["estancar_tras_bytes"].get<std::size_t>();
    if (f.contains("cortar_tras_bytes")) falla.cortar_tras_bytes = f["cortar_tras_bytes"].get<std::size_t>();
    if (f.contains("reiniciar_tras_bytes")) falla.reiniciar_tras_bytes = f["reiniciar_tras_bytes"].get<std::size_t>();
    if (f.contains("goteo_ms")) falla.goteo = std::chrono::milliseconds(f["goteo_ms"].get<long>());
    falla.trozo_goteo = f.value("trozo_goteo", falla.trozo_goteo);
    falla.ignorar_rangos = f.value("ignorar_rangos", false);
    falla.ignorar_if_range = f.value("ignorar_if_range", false);
    falla.rango_erroneo = f.value("rango_erroneo", false);
    falla.etag_debil = f.value("etag_debil", false);
    falla.sin_validadores = f.value("sin_validadores", false);
    falla.veces = f.value("veces", -1);
    return falla;
}

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    using zenth::referencia::json;
    fs::path config;
    fs::path ca = "ca-servicio-referencia.pem";
    fs::path estado;
    fs::path registro;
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
        else if (a == "--registro")
            registro = v;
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
            if (c.contains("archivo_whitelist"))
                s.establecer_respuesta_whitelist(json::parse(leer(ruta("archivo_whitelist"))));
            if (c.contains("lanzador")) s.establecer_lanzador(leer(ruta("lanzador")));
            if (c.contains("firma_lanzador")) s.establecer_firma_lanzador(leer(ruta("firma_lanzador")));
            for (const auto& f : c.value("fallas", json::array())) s.inyectar_falla(f.at("ruta"), falla_de(f));
        }

        s.escribir_ca_pem(ca);
        if (!registro.empty()) escribir_entero(registro, "[]\n");
        const json info = {{"url", s.url_base()},
                           {"puerto", s.puerto()},
                           {"ca", fs::absolute(ca).lexically_normal().string()},
                           {"clave_publica", s.clave_publica_base64()},
                           {"pid", static_cast<long>(::getpid())}};
        if (!estado.empty()) {
            escribir_entero(estado, info.dump() + "\n");
        }
        std::cout << info.dump() << std::endl;

        std::signal(SIGINT, al_senal);
        std::signal(SIGTERM, al_senal);
        std::size_t vistas = 0;
        while (!g_terminar) {
            ::usleep(registro.empty() ? 50 * 1000 : 5 * 1000);
            if (registro.empty()) continue;
            const auto peticiones = s.peticiones();
            if (peticiones.size() == vistas) continue;
            vistas = peticiones.size();
            json lista = json::array();
            for (const auto& p : peticiones) lista.push_back({{"metodo", p.metodo}, {"ruta", p.ruta_decodificada}});
            escribir_entero(registro, lista.dump(-1, ' ', false, json::error_handler_t::replace) + "\n");
        }
        s.detener();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "servicio-referencia: %s\n", e.what());
        return 1;
    }
    return 0;
}
