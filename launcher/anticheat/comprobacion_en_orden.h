// The whitelist's entries checked one after another, in map order, each with the verdict
// comprobar_entrada gives it, while a second thread opens and reads the files ahead.
//
// Hashing is the pass's only real work for the processor; finding, opening, reading and closing a
// file is mostly waiting (for the disk, or under Wine for a round trip to its server, several per
// file). Done on one thread the two add up; here the reader keeps up to CHUNKS_EN_VUELO chunks of
// TAMANO_CHUNK bytes ahead of the hashing, so the waits fall inside the hashing time. It holds one
// file open at a time and stops when the object goes: a pass that ends at its first failing entry
// leaves at most a few files read for nothing.
//
// Should the reader thread not start, or fail on its way, the entries from there on are checked
// on the calling thread, the way comprobar_entrada does: the verdicts never depend on it.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "launcher/anticheat/comprobacion.h"

namespace zenth::anticheat {

class ComprobacionEnOrden {
public:
    static constexpr std::size_t TAMANO_CHUNK = 256 * 1024;
    static constexpr std::size_t CHUNKS_EN_VUELO = 8;

    // The folder and the map must outlive the object; the map must not change meanwhile.
    ComprobacionEnOrden(const std::filesystem::path& carpeta_juego, const MapaWhitelist& whitelist) noexcept;
    ~ComprobacionEnOrden();
    ComprobacionEnOrden(const ComprobacionEnOrden&) = delete;
    ComprobacionEnOrden& operator=(const ComprobacionEnOrden&) = delete;

    // The verdict on the next entry, in map order; call at most whitelist.size() times.
    EstadoEntrada siguiente();

private:
    // One entry is either a verdict, or its file's bytes as datos messages (the last one marked
    // `ultimo`), or datos cut short by a fin_error.
    enum class Tipo { veredicto, datos, fin_error };
    struct Mensaje {
        Tipo tipo = Tipo::veredicto;
        EstadoEntrada veredicto = EstadoEntrada::intacta;
        std::size_t chunk = 0;  // datos: which chunk, and how many of its bytes (none: no chunk)
        std::size_t bytes = 0;
        bool ultimo = false;
    };
    static constexpr std::size_t MENSAJES = 32;
    static constexpr std::size_t DESPIERTA_CON = 4;

    void leer_por_delante() noexcept;
    // The reader's side; false once the object is going.
    bool reservar_chunk();
    bool enviar(const Mensaje& m);
    std::optional<Mensaje> recibir();
    void chunk_devuelto();
    EstadoEntrada en_este_hilo();

    const std::filesystem::path& carpeta_;
    const MapaWhitelist& whitelist_;
    std::size_t siguiente_ = 0;  // the calling thread's position in the map

    std::unique_ptr<char[]> chunks_;
    std::mutex mutex_;
    std::condition_variable hay_mensaje_;
    std::condition_variable hay_sitio_;
    std::array<Mensaje, MENSAJES> cola_{};
    std::size_t primero_ = 0;
    std::size_t cuantos_ = 0;
    std::size_t chunks_ocupados_ = 0;
    bool parar_ = false;           // the object is going: the reader ends at its next step
    bool lector_terminado_ = false;  // the reader sent all it will send, maybe short of the end
    bool lector_espera_ = false;     // the reader sleeps for room (chunks or queue)
    bool consumidor_espera_ = false;  // the calling thread sleeps for a message
    bool sin_lector_ = false;        // the calling thread checks on its own from here on
    std::optional<ResolutorRutas> resolutor_propio_;
    std::thread lector_;
};

}  // namespace zenth::anticheat
