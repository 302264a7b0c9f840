// Times the scan's folder work (hash pass and forbidden-file walk) on a prepared game folder,
// with the code the scan runs. The fixed per-entry pauses are left out of the timed runs and
// measured on their own.
//
// Usage: bench_escaneo <game folder> <whitelist answer .json> [repetitions [sin-pausas]]
// Output, one "key value" per line: entradas, hashed_bytes, rss_pico_kb_antes (after one small
// file has been hashed, so the libraries are set up), escaneo_s and escaneo_cpu_s (wall and
// processor time, once per repetition), aperturas_s (once per repetition: every entry's file found,
// opened and closed as the pass does it, nothing read; what the system costs per file),
// rss_pico_kb_despues, pausas_s, pausas_nominal_s.
#include <chrono>
#include <ctime>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include "launcher/anticheat/comprobacion.h"
#include "launcher/anticheat/escaneo.h"
#include "launcher/anticheat/politica.h"
#include "launcher/anticheat/resolucion.h"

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

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "uso: bench_escaneo <carpeta> <whitelist.json> [repeticiones]\n";
        return 2;
    }
    const fs::path carpeta = argv[1];
    const int repeticiones = argc > 3 ? std::stoi(argv[3]) : 3;
    const bool pausas = argc > 4 ? std::string(argv[4]) != "sin-pausas" : true;
    std::ifstream entrada(argv[2]);
    const auto respuesta = nlohmann::json::parse(entrada);
    const MapaWhitelist mapa = construir_whitelist(respuesta.at("data"), true);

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
    std::cout << "rss_pico_kb_antes " << pico_rss_kb() << "\n";

    for (int r = 0; r < repeticiones; ++r) {
        const auto inicio = Reloj::now();
        const std::clock_t cpu_inicio = std::clock();
        const auto pasada = pasada_hash_escaneo(carpeta, mapa, std::chrono::milliseconds(0), {});
        const auto fin_pasada = Reloj::now();
        const auto prohibido = buscar_archivo_no_autorizado(carpeta, mapa);
        const auto fin = Reloj::now();
        const std::clock_t cpu_fin = std::clock();
        if (pasada != ResultadoPasadaHash::completa || prohibido) {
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
    // The pauses the real scan adds, one per entry, timed as the scan sleeps them.
    const auto pausa = std::chrono::milliseconds(2);
    const auto inicio = Reloj::now();
    for (std::size_t i = 0; i < mapa.size(); ++i) std::this_thread::sleep_for(pausa);
    std::cout << "pausas_s " << segundos(Reloj::now() - inicio) << "\n";
    std::cout << "pausas_nominal_s " << segundos(pausa * mapa.size()) << "\n";
    return 0;
}
