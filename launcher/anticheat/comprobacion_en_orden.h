// The whitelist's entries checked one after another, in map order, each with the verdict
// comprobar_entrada gives it, while a pool of workers finds, opens, reads and hashes the files
// ahead (pool_en_orden.h).
//
// Hashing is the pass's only real work for the processor, and it runs on one core per file; the
// rest (finding, opening, reading, closing) is mostly waiting, for the disk or, under Wine, for
// its server. So each worker takes a whole file at a time and the workers spread over the cores,
// while the pass goes on with its progress calls and pauses: the player waits for the longer of
// the two, not their sum. Each worker holds one buffer of TAMANO_BUFFER bytes and one open file,
// so at most HILOS_MAXIMOS files are in flight; at most VENTANA verdicts wait for the pass. Dropping the object stops the workers at once and
// joins them: a pass that ends at its first failing entry leaves no file open.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>

#include "launcher/anticheat/comprobacion.h"
#include "launcher/anticheat/pool_en_orden.h"

namespace zenth::anticheat {

class ComprobacionEnOrden {
public:
    // Small enough for the allocator to reuse from its own heap: buffers of 256 KiB or 1 MiB were
    // mapped afresh by each process and made its first pass 0.19 s slower (bench/escaneo.sh).
    static constexpr std::size_t TAMANO_BUFFER = 64 * 1024;
    static constexpr std::size_t HILOS_MAXIMOS = 8;
    // Files read at once even on a machine with fewer cores: a worker that waits for the disk holds
    // no core, and a disk serves several files at once faster than one after another. Measured on
    // a dropped page cache, two cores, best of 5 (bench/escaneo.sh with BENCH_AJUSTE=1 and by
    // hand): the pass took 0.87 s with 1 worker, 0.61 s with 2, 0.55 s with 4 or 6, 0.44 s with 8.
    static constexpr std::size_t ARCHIVOS_EN_VUELO = 8;
    // Verdicts that may wait for the pass (a few bytes each). A wide window lets the workers hash
    // the whole folder in the first moments of a pass with pauses, leaving the pauses an idle
    // processor to wake up on: with 64 the pass with its pauses took 1.06-1.09 times the pauses
    // alone, with 2048 1.01-1.03 (bench/escaneo.sh, two cores).
    static constexpr std::size_t VENTANA = 2048;
    // The most the buffers of one pass ever hold.
    static constexpr std::size_t MEMORIA_MAXIMA = HILOS_MAXIMOS * TAMANO_BUFFER;

    struct Opciones {
        std::size_t hilos = 0;    // 0: one per core, at least ARCHIVOS_EN_VUELO, at most HILOS_MAXIMOS
        std::size_t ventana = 0;  // 0: VENTANA
        // Called on the worker before each entry's file is looked at (tests slow the workers here).
        std::function<void(std::size_t)> antes_de_cada_entrada;
    };
    static std::size_t hilos_por_defecto() noexcept;

    // The folder and the map must outlive the object; the map must not change meanwhile.
    ComprobacionEnOrden(const std::filesystem::path& carpeta_juego, const MapaWhitelist& whitelist) noexcept;
    ComprobacionEnOrden(const std::filesystem::path& carpeta_juego, const MapaWhitelist& whitelist,
                        Opciones opciones) noexcept;

    // The verdict on the next entry, in map order; call at most whitelist.size() times.
    EstadoEntrada siguiente();
    std::size_t hilos() const noexcept { return pool_.hilos(); }

    // Bytes that the buffers of every pass of this process hold now, and the most they held since
    // reiniciar_pico_buffers().
    static std::size_t bytes_en_buffers() noexcept;
    static std::size_t pico_bytes_en_buffers() noexcept;
    static void reiniciar_pico_buffers() noexcept;

private:
    PoolEnOrden<EstadoEntrada> pool_;
};

// One entry's verdict, as comprobar_entrada gives it, hashing through `buffer`; when `parar`
// becomes true the reading stops and the verdict means nothing.
EstadoEntrada comprobar_entrada_con_buffer(ResolutorRutas& resolutor, std::string_view clave,
                                           std::string_view digest_esperado, char* buffer, std::size_t tamano,
                                           const std::atomic<bool>& parar);

// calcular_hash_sha256 of the file at `ruta`, read in pieces of TAMANO_BUFFER bytes, that stops
// reading (and gives no digest) once `parar` becomes true.
std::optional<std::string> calcular_hash_sha256_interrumpible(const std::filesystem::path& ruta,
                                                              const std::atomic<bool>& parar);

}  // namespace zenth::anticheat
