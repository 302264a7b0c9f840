#include "launcher/anticheat/comprobacion_en_orden.h"

#include "launcher/base/sha256.h"

namespace zenth::anticheat {

ComprobacionEnOrden::ComprobacionEnOrden(const std::filesystem::path& carpeta_juego,
                                         const MapaWhitelist& whitelist) noexcept
    : carpeta_(carpeta_juego), whitelist_(whitelist) {
    if (whitelist_.empty()) {
        sin_lector_ = true;
        return;
    }
    try {
        chunks_ = std::make_unique<char[]>(CHUNKS_EN_VUELO * TAMANO_CHUNK);
        lector_ = std::thread([this] { leer_por_delante(); });
    } catch (...) {
        // No memory or no thread: the pass runs as it would on one thread.
        sin_lector_ = true;
    }
}

ComprobacionEnOrden::~ComprobacionEnOrden() {
    {
        const std::lock_guard bloqueo(mutex_);
        parar_ = true;
    }
    hay_sitio_.notify_all();
    if (lector_.joinable()) lector_.join();
}

EstadoEntrada ComprobacionEnOrden::siguiente() {
    if (siguiente_ >= whitelist_.size()) return EstadoEntrada::intacta;  // past the end: nothing left to check
    if (sin_lector_) return en_este_hilo();
    auto m = recibir();
    if (!m) {
        sin_lector_ = true;
        return en_este_hilo();
    }
    if (m->tipo == Tipo::veredicto) {
        ++siguiente_;
        return m->veredicto;
    }
    Sha256 digest;
    for (;;) {
        if (m->tipo == Tipo::fin_error) {
            // A read that failed half-way leaves no digest, as calcular_hash_sha256 gives none.
            ++siguiente_;
            return EstadoEntrada::modificada;
        }
        if (m->bytes > 0) {
            digest.anadir(chunks_.get() + m->chunk * TAMANO_CHUNK, m->bytes);
            chunk_devuelto();
        }
        if (m->ultimo) {
            const std::string& esperado = whitelist_.begin()[static_cast<std::ptrdiff_t>(siguiente_)].second;
            ++siguiente_;
            return digest_coincide(digest.terminar(), esperado) ? EstadoEntrada::intacta : EstadoEntrada::modificada;
        }
        m = recibir();
        if (!m) {
            // The reader stopped inside this file: the entry is checked again from the start here.
            sin_lector_ = true;
            return en_este_hilo();
        }
    }
}

EstadoEntrada ComprobacionEnOrden::en_este_hilo() {
    // Built only when needed: the reader's resolver is its own, never shared between threads.
    if (!resolutor_propio_) resolutor_propio_.emplace(carpeta_);
    const auto& [clave, digest] = whitelist_.begin()[static_cast<std::ptrdiff_t>(siguiente_)];
    ++siguiente_;
    return comprobar_entrada(*resolutor_propio_, clave, digest);
}

void ComprobacionEnOrden::leer_por_delante() noexcept {
    try {
        ResolutorRutas resolutor(carpeta_);
        std::size_t chunk = 0;  // the next chunk to fill; they come back in the order they were sent
        for (const auto& [clave, digest] : whitelist_) {
            std::optional<plataforma::ArchivoLectura> lectura;
            Mensaje m;
            switch (abrir_entrada(resolutor, clave, lectura)) {
                case AperturaEntrada::faltante: m.veredicto = EstadoEntrada::faltante; break;
                case AperturaEntrada::sin_bytes: m.veredicto = EstadoEntrada::modificada; break;
                case AperturaEntrada::sobre_limite: m.veredicto = EstadoEntrada::intacta; break;
                case AperturaEntrada::por_ruta:
                    m.veredicto = comprobar_entrada_por_ruta(resolutor, clave, digest);
                    break;
                case AperturaEntrada::abierta: m.tipo = Tipo::datos; break;
            }
            if (m.tipo == Tipo::veredicto) {
                if (!enviar(m)) return;
                continue;
            }
            // The file's bytes, a chunk per message, the last one marked; a file that ends on a
            // chunk's boundary gets an empty last message.
            for (bool fin = false; !fin;) {
                if (!reservar_chunk()) return;
                char* destino = chunks_.get() + chunk * TAMANO_CHUNK;
                std::size_t lleno = 0;
                bool error = false;
                while (lleno < TAMANO_CHUNK) {
                    const auto leidos = lectura->leer(destino + lleno, TAMANO_CHUNK - lleno);
                    if (!leidos) {
                        error = true;
                        break;
                    }
                    if (*leidos == 0) {
                        fin = true;
                        break;
                    }
                    lleno += *leidos;
                }
                if (error || lleno == 0) chunk_devuelto();  // the chunk is not sent
                if (error) {
                    if (!enviar({Tipo::fin_error})) return;
                    break;
                }
                if (!enviar({Tipo::datos, EstadoEntrada::intacta, chunk, lleno, fin})) return;
                if (lleno > 0) chunk = (chunk + 1) % CHUNKS_EN_VUELO;
            }
        }
    } catch (...) {
        // Out of memory on the way (a path, a folder's listing): whatever was not sent, the
        // calling thread checks itself.
    }
    {
        const std::lock_guard bloqueo(mutex_);
        lector_terminado_ = true;
    }
    hay_mensaje_.notify_one();
}

// Each side sleeps only when it must, is woken only when it sleeps, and then only once there is
// enough to do: under Wine a sleep and a wake-up are each a round trip to its server. The reader,
// once it has filled every chunk or the whole queue, sleeps until half of them are free again; the
// calling thread, once it has emptied the queue, sleeps until DESPIERTA_CON messages wait, the
// reader has to stop for room, or it has ended.
bool ComprobacionEnOrden::reservar_chunk() {
    std::unique_lock bloqueo(mutex_);
    if (chunks_ocupados_ == CHUNKS_EN_VUELO) {
        if (consumidor_espera_) hay_mensaje_.notify_one();
        lector_espera_ = true;
        hay_sitio_.wait(bloqueo, [&] { return parar_ || chunks_ocupados_ <= CHUNKS_EN_VUELO / 2; });
        lector_espera_ = false;
    }
    if (parar_) return false;
    ++chunks_ocupados_;
    return true;
}

bool ComprobacionEnOrden::enviar(const Mensaje& m) {
    std::unique_lock bloqueo(mutex_);
    if (cuantos_ == MENSAJES) {
        if (consumidor_espera_) hay_mensaje_.notify_one();
        lector_espera_ = true;
        hay_sitio_.wait(bloqueo, [&] { return parar_ || cuantos_ <= MENSAJES / 2; });
        lector_espera_ = false;
    }
    if (parar_) return false;
    cola_[(primero_ + cuantos_) % MENSAJES] = m;
    ++cuantos_;
    const bool despertar = consumidor_espera_ && cuantos_ == DESPIERTA_CON;
    bloqueo.unlock();
    if (despertar) hay_mensaje_.notify_one();
    return true;
}

std::optional<ComprobacionEnOrden::Mensaje> ComprobacionEnOrden::recibir() {
    std::unique_lock bloqueo(mutex_);
    if (cuantos_ == 0 && !lector_terminado_) {
        consumidor_espera_ = true;
        hay_mensaje_.wait(bloqueo, [&] { return cuantos_ > 0 || lector_terminado_; });
        consumidor_espera_ = false;
    }
    if (cuantos_ == 0) return std::nullopt;  // the reader ended short of this entry
    const Mensaje m = cola_[primero_];
    primero_ = (primero_ + 1) % MENSAJES;
    --cuantos_;
    const bool despertar = lector_espera_ && cuantos_ == MENSAJES / 2;
    bloqueo.unlock();
    if (despertar) hay_sitio_.notify_one();
    return m;
}

void ComprobacionEnOrden::chunk_devuelto() {
    std::unique_lock bloqueo(mutex_);
    --chunks_ocupados_;
    const bool despertar = lector_espera_ && chunks_ocupados_ == CHUNKS_EN_VUELO / 2;
    bloqueo.unlock();
    if (despertar) hay_sitio_.notify_one();
}

}  // namespace zenth::anticheat
