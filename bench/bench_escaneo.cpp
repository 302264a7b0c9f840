// Times the scan's folder work (hash pass and forbidden-file walk) on a prepared game folder,
// with the code the scan runs; and the pieces the benchmarks set against it.
//
// Usage:
//   bench_escaneo <game folder> <whitelist answer .json> [repetitions [options...]]
//     options: sin-pausas (no run with the pauses), hilos=N and ventana=N (the pool's workers
//     and window; 0: as the scan)
//     Output, one "key value" per line: entradas, hashed_bytes, hilos, rss_pico_kb_antes (after
//     one small file has been hashed, so the libraries are set up), escaneo_s and escaneo_cpu_s
//     (wall and processor time of hash pass + walk, once per repetition), pasada_hash_s,
//     recorrido_s, aperturas_s (once per repetition: every entry's file found, opened and closed as
//     the pass does it, nothing read; what the system costs per file), rss_pico_kb_despues, and,
//     unless sin-pausas: con_pausas_s (the pass with its 2 ms pauses, and the walk), pausas_s (the
//     pauses alone, slept as the scan sleeps them), pausas_nominal_s.
//   bench_escaneo leer <list of files> <threads>
//     Reads every file of the list (one path a line) whole, on that many threads, hashing nothing:
//     leido_s.
//   bench_escaneo juego <seconds>
//     A processor-bound stand-in game: ciclos_por_s of a fixed loop.
//   bench_escaneo monitor <game folder> <whitelist answer .json> <seconds>
//     The monitor's cycles for that long, after writing the decoy as a scan would: the 3 s sleep, then the folder tests (decoy, hash pass,
//     walk) as the monitor runs them. ciclos (completed folder tests).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "launcher/anticheat/comprobacion.h"
#include "launcher/anticheat/comprobacion_en_orden.h"
#include "launcher/anticheat/escaneo.h"
#include "launcher/anticheat/monitor.h"
#include "launcher/anticheat/politica.h"
#include "launcher/anticheat/resolucion.h"
#include "launcher/platform/lectura_archivo.h"

namespace {

namespace fs = std::filesystem;
using namespace zenth::anticheat;
using Reloj = std::chrono::steady_clock;

long pico_rss_kb() {
    std::ifstream status("/proc/self/status");
    std::string linea;
    while (std::getline(status, linea)) {
        if (linea.rfind("VmHWM:", 0) == 0) return std::stol(linea.substr(6));
    }
    return -1;
}

double segundos(Reloj::duration d) { return std::chrono::duration<double>(d).count(); }

MapaWhitelist leer_whitelist(const char* ruta) {
    std::ifstream entrada(ruta);
    const auto respuesta = nlohmann::json::parse(entrada);
    return construir_whitelist(respuesta.at("data"), true);
}

int leer_en_paralelo(const char* lista, int hilos) {
    std::vector<std::string> rutas;
    std::ifstream entrada(lista);
    for (std::string linea; std::getline(entrada, linea);)
        if (!linea.empty()) rutas.push_back(linea);
    std::atomic<std::size_t> siguiente{0};
    std::atomic<std::uint64_t> bytes{0};
    const auto inicio = Reloj::now();
    std::vector<std::thread> trabajadores;
    for (int h = 0; h < hilos; ++h) {
        trabajadores.emplace_back([&] {
            std::vector<char> buffer(ComprobacionEnOrden::TAMANO_BUFFER);
            for (std::size_t i; (i = siguiente++) < rutas.size();) {
                zenth::plataforma::ArchivoLectura archivo(rutas[i]);
                while (const auto n = archivo.leer(buffer.data(), buffer.size())) {
                    if (*n == 0) break;
                    bytes += *n;
                }
            }
        });
    }
    for (auto& t : trabajadores) t.join();
    std::cout << "leido_s " << segundos(Reloj::now() - inicio) << "\nleido_bytes " << bytes << "\n";
    return 0;
}

int juego(double duracion) {
    // A fixed amount of arithmetic per round, the clock read between rounds.
    std::uint64_t x = 88172645463325252ull, rondas = 0;
    const auto inicio = Reloj::now();
    const auto fin = inicio + std::chrono::duration<double>(duracion);
    while (Reloj::now() < fin) {
        for (int i = 0; i < 100000; ++i) x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        ++rondas;
    }
    std::cout << "ciclos_por_s " << static_cast<double>(rondas) / segundos(Reloj::now() - inicio) << "\n";
    return x == 0 ? 1 : 0;
}

int monitor(const fs::path& carpeta, const MapaWhitelist& mapa, double duracion) {
    // The decoy that the scan before a launch leaves.
    if (asegurar_senuelo(carpeta)) return 1;
    const auto fin = Reloj::now() + std::chrono::duration<double>(duracion);
    int ciclos = 0;
    while (Reloj::now() < fin) {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        if (Reloj::now() >= fin) break;
        if (inspeccionar_carpeta_en_partida(carpeta, mapa)) {
            std::cerr << "la carpeta de prueba no pasa el monitor\n";
            return 1;
        }
        ++ciclos;
    }
    std::cout << "ciclos " << ciclos << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::string(argv[1]) == "leer") return leer_en_paralelo(argv[2], std::stoi(argv[3]));
    if (argc >= 3 && std::string(argv[1]) == "juego") return juego(std::stod(argv[2]));
    if (argc >= 5 && std::string(argv[1]) == "monitor") return monitor(argv[2], leer_whitelist(argv[3]), std::stod(argv[4]));
    if (argc < 3) {
        std::cerr << "uso: bench_escaneo <carpeta> <whitelist.json> [repeticiones [sin-pausas] [hilos=N]]\n";
        return 2;
    }
    const fs::path carpeta = argv[1];
    const int repeticiones = argc > 3 ? std::stoi(argv[3]) : 3;
    bool pausas = true;
    ComprobacionEnOrden::Opciones opciones;
    for (int a = 4; a < argc; ++a) {
        const std::string opcion = argv[a];
        if (opcion == "sin-pausas") pausas = false;
        if (opcion.rfind("hilos=", 0) == 0) opciones.hilos = std::stoul(opcion.substr(6));
        if (opcion.rfind("ventana=", 0) == 0) opciones.ventana = std::stoul(opcion.substr(8));
    }
    const MapaWhitelist mapa = leer_whitelist(argv[2]);

    std::uintmax_t bytes = 0;
    std::pair<std::uintmax_t, const MapaWhitelist::Entrada*> menor{UINTMAX_MAX, nullptr};
    for (const auto& entrada : mapa) {
        std::error_code ec;
        const auto tam = fs::file_size(resolver_ruta_entrada(carpeta, entrada.first), ec);
        if (!ec && !supera_limite_hash(tam)) bytes += tam;
        if (!ec && tam < menor.first) menor = {tam, &entrada};
    }
    std::cout << "entradas " << mapa.size() << "\nhashed_bytes " << bytes << "\n";
    if (menor.second) comprobar_entrada(carpeta, menor.second->first, menor.second->second);
    std::cout << "hilos "
              << (opciones.hilos > 0 ? std::min(opciones.hilos, ComprobacionEnOrden::HILOS_MAXIMOS)
                                     : ComprobacionEnOrden::hilos_por_defecto())
              << "\n";
    std::cout << "rss_pico_kb_antes " << pico_rss_kb() << "\n";

    // The scan's pass exactly as pasada_hash_escaneo runs it, with the pool's workers as asked.
    const auto pasada = [&](std::chrono::milliseconds pausa) {
        ComprobacionEnOrden comprobacion(carpeta, mapa, opciones);
        for (std::size_t i = 0; i < mapa.size(); ++i) {
            if (pausa.count() > 0) std::this_thread::sleep_for(pausa);
            if (comprobacion.siguiente() != EstadoEntrada::intacta) return false;
        }
        return true;
    };
    for (int r = 0; r < repeticiones; ++r) {
        const auto inicio = Reloj::now();
        const std::clock_t cpu_inicio = std::clock();
        const bool completa = opciones.hilos == 0 && opciones.ventana == 0
                                  ? pasada_hash_escaneo(carpeta, mapa, std::chrono::milliseconds(0), {}) ==
                                        ResultadoPasadaHash::completa
                                  : pasada(std::chrono::milliseconds(0));
        const auto fin_pasada = Reloj::now();
        const auto prohibido = buscar_archivo_no_autorizado(carpeta, mapa);
        const auto fin = Reloj::now();
        const std::clock_t cpu_fin = std::clock();
        if (!completa || prohibido) {
            std::cerr << "la carpeta de prueba no pasa el escaneo\n";
            return 1;
        }
        std::cout << "escaneo_s " << segundos(fin - inicio) << "\n";
        std::cout << "pasada_hash_s " << segundos(fin_pasada - inicio) << "\n";
        std::cout << "recorrido_s " << segundos(fin - fin_pasada) << "\n";
        std::cout << "escaneo_cpu_s " << static_cast<double>(cpu_fin - cpu_inicio) / CLOCKS_PER_SEC << std::endl;

        const auto inicio_aperturas = Reloj::now();
        ResolutorRutas resolutor(carpeta);
        for (const auto& entrada : mapa) {
            std::optional<zenth::plataforma::ArchivoLectura> lectura;
            abrir_entrada(resolutor, entrada.first, lectura);
        }
        std::cout << "aperturas_s " << segundos(Reloj::now() - inicio_aperturas) << std::endl;
    }
    std::cout << "rss_pico_kb_despues " << pico_rss_kb() << "\n";

    if (!pausas) return 0;
    // What the player waits for: the pass with the scan's 2 ms pause per entry, then the walk; and
    // the pauses alone, slept as the scan sleeps them.
    const auto pausa = std::chrono::milliseconds(2);
    const auto inicio_con = Reloj::now();
    const bool completa = opciones.hilos == 0 && opciones.ventana == 0
                              ? pasada_hash_escaneo(carpeta, mapa, pausa, {}) == ResultadoPasadaHash::completa
                              : pasada(pausa);
    const bool limpia = !buscar_archivo_no_autorizado(carpeta, mapa);
    std::cout << "con_pausas_s " << segundos(Reloj::now() - inicio_con) << "\n";
    if (!completa || !limpia) return 1;
    const auto inicio = Reloj::now();
    for (std::size_t i = 0; i < mapa.size(); ++i) std::this_thread::sleep_for(pausa);
    std::cout << "pausas_s " << segundos(Reloj::now() - inicio) << "\n";
    std::cout << "pausas_nominal_s " << segundos(pausa * mapa.size()) << "\n";
    return 0;
}
