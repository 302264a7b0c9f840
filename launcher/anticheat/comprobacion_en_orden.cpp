/*
 * Checks whitelist entries on a pool of workers and hands the verdicts back in map order. The
 * constructor gives the pool a factory that makes a path resolver and a read buffer for one
 * worker; the job it returns opens an entry's file, hashes it through that buffer and compares
 * digests, while siguiente() takes one verdict at a time. The stop flag is tested between reads,
 * so a large file need not be read to its end. Two process-wide counters follow the bytes in live
 * buffers and their peak.
 */
#include "launcher/anticheat/comprobacion_en_orden.h"

#include <algorithm>
#include <atomic>
#include <memory>

#include "launcher/base/sha256.h"
#include "launcher/platform/prioridad_hilo.h"

namespace zenth::anticheat {
namespace {

// Atomic because workers of several passes may create and destroy buffers at the same moment.
std::atomic<std::size_t> bytes_buffers{0};
std::atomic<std::size_t> pico_buffers{0};

// A worker's buffer, counted while it lives.
class BufferContado {
public:
    explicit BufferContado(std::size_t tamano) : datos_(std::make_unique<char[]>(tamano)), tamano_(tamano) {
        // fetch_add returns the total before the addition, so the size is added again to get the
        // total that includes this buffer.
        const std::size_t ahora = bytes_buffers.fetch_add(tamano_) + tamano_;
        std::size_t pico = pico_buffers.load();
        // A failed exchange reloads `pico`, so the loop ends once this total is stored or another
        // thread has stored one at least as large.
        while (ahora > pico && !pico_buffers.compare_exchange_weak(pico, ahora)) {
        }
    }
    ~BufferContado() { bytes_buffers.fetch_sub(tamano_); }
    // A copy would subtract the same bytes from the count twice.
    BufferContado(const BufferContado&) = delete;
    BufferContado& operator=(const BufferContado&) = delete;
    char* datos() { return datos_.get(); }
    std::size_t tamano() const { return tamano_; }

private:
    std::unique_ptr<char[]> datos_;
    std::size_t tamano_;
};

OpcionesPool opciones_pool(const ComprobacionEnOrden::Opciones& o) {
    // Zero means the default; a request for 20 threads is cut to HILOS_MAXIMOS.
    return {o.hilos > 0 ? std::min(o.hilos, ComprobacionEnOrden::HILOS_MAXIMOS) : ComprobacionEnOrden::hilos_por_defecto(),
            o.ventana > 0 ? o.ventana : ComprobacionEnOrden::VENTANA};
}

}  // namespace

std::size_t ComprobacionEnOrden::hilos_por_defecto() noexcept {
    // While both constants are 8 the result is 8 on any machine: 2 cores are raised to 8 and 16
    // are cut to 8.
    return std::min(HILOS_MAXIMOS, std::max(plataforma::nucleos_disponibles(), ARCHIVOS_EN_VUELO));
}

ComprobacionEnOrden::ComprobacionEnOrden(const std::filesystem::path& carpeta_juego,
                                         const MapaWhitelist& whitelist) noexcept
    : ComprobacionEnOrden(carpeta_juego, whitelist, Opciones{}) {}

ComprobacionEnOrden::ComprobacionEnOrden(const std::filesystem::path& carpeta_juego, const MapaWhitelist& whitelist,
                                         Opciones opciones) noexcept
    : pool_(
          0, whitelist.size(),
          [&carpeta_juego, &whitelist, antes = opciones.antes_de_cada_entrada]() -> PoolEnOrden<EstadoEntrada>::Trabajo {
              // Each worker's own: a resolver remembers folder listings and is never shared.
              auto resolutor = std::make_shared<ResolutorRutas>(carpeta_juego);
              // Held by shared_ptr so that the job stays copyable although BufferContado is not;
              // the buffer is freed, and uncounted, with the last copy.
              auto buffer = std::make_shared<BufferContado>(TAMANO_BUFFER);
              return [&whitelist, antes, resolutor, buffer](std::size_t i, const std::atomic<bool>& parar) {
                  if (antes) antes(i);
                  // Entry i is reached by its position from begin(), which is why the map must not
                  // change during a pass: an insertion would shift the positions.
                  const auto& [clave, digest] = whitelist.begin()[static_cast<std::ptrdiff_t>(i)];
                  return comprobar_entrada_con_buffer(*resolutor, clave, digest, buffer->datos(), buffer->tamano(),
                                                      parar);
              };
          },
          opciones_pool(opciones)) {}

EstadoEntrada ComprobacionEnOrden::siguiente() { return pool_.siguiente(); }

std::size_t ComprobacionEnOrden::bytes_en_buffers() noexcept { return bytes_buffers.load(); }
std::size_t ComprobacionEnOrden::pico_bytes_en_buffers() noexcept { return pico_buffers.load(); }
// The peak restarts from what is held now, not from 0, since live buffers still count: with two of
// 65536 bytes it restarts at 131072.
void ComprobacionEnOrden::reiniciar_pico_buffers() noexcept { pico_buffers.store(bytes_buffers.load()); }

namespace {

// The file's digest through `buffer`; no digest when a read fails or `parar` is set.
std::optional<std::string> hash_con_buffer(plataforma::ArchivoLectura& lectura, char* buffer, std::size_t tamano,
                                           const std::atomic<bool>& parar) {
    if (lectura.estado() != plataforma::ArchivoLectura::Estado::abierto) return std::nullopt;
    Sha256 digest;
    for (;;) {
        // Relaxed order is enough because the flag only ends the loop and guards no other data.
        // Once it is seen set, no further read starts.
        if (parar.load(std::memory_order_relaxed)) return std::nullopt;
        const auto leidos = lectura.leer(buffer, tamano);
        if (!leidos) return std::nullopt;
        // Zero bytes read is the end of the file, unlike the empty optional of a failed read, so
        // an empty file still gets a digest.
        if (*leidos == 0) break;
        if (!digest.anadir(buffer, *leidos)) return std::nullopt;
    }
    return digest.terminar();
}

}  // namespace

std::optional<std::string> calcular_hash_sha256_interrumpible(const std::filesystem::path& ruta,
                                                              const std::atomic<bool>& parar) {
    // The path is opened as given, with no resolver and no LIMITE_HASH test; a file that did not
    // open is turned away in hash_con_buffer.
    plataforma::ArchivoLectura lectura(ruta);
    BufferContado buffer(ComprobacionEnOrden::TAMANO_BUFFER);
    return hash_con_buffer(lectura, buffer.datos(), buffer.tamano(), parar);
}

EstadoEntrada comprobar_entrada_con_buffer(ResolutorRutas& resolutor, std::string_view clave,
                                           std::string_view digest_esperado, char* buffer, std::size_t tamano,
                                           const std::atomic<bool>& parar) {
    std::optional<plataforma::ArchivoLectura> lectura;
    switch (abrir_entrada(resolutor, clave, lectura)) {
        case AperturaEntrada::faltante: return EstadoEntrada::faltante;
        case AperturaEntrada::sin_bytes: return EstadoEntrada::modificada;
        case AperturaEntrada::sobre_limite: return EstadoEntrada::intacta;
        // abrir_entrada has already closed the file here, and the check by path opens it anew
        // without using `buffer` or `parar`.
        case AperturaEntrada::por_ruta: return comprobar_entrada_por_ruta(resolutor, clave, digest_esperado);
        case AperturaEntrada::abierta: break;
    }
    // A read that fails half-way leaves no digest, as calcular_hash_sha256 gives none.
    return digest_coincide(hash_con_buffer(*lectura, buffer, tamano, parar), digest_esperado) ? EstadoEntrada::intacta
                                                                                               : EstadoEntrada::modificada;
}

}  // namespace zenth::anticheat
