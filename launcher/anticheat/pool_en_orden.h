// Jobs numbered 0, 1, 2... run by a few worker threads ahead of one caller that takes their
// results strictly in order. The folder passes use it to find, open, read and hash whole files on
// every core while the pass itself still judges the entries one by one, in map order, with its
// progress calls and pauses between them.
//
// At most `ventana` jobs are ever taken ahead of the caller, so the memory of results waiting is
// bounded whatever the number of jobs, and each worker holds one job (one open file) at a time.
// Dropping the object, or detener(), stops the workers at once: a job under way is told through
// the flag it is given, and every worker is joined before the call returns.
//
// No exception crosses a thread: a job that throws on a worker, or that a worker could not take
// (no thread could start, a worker could not make its job), is run again on the calling thread,
// where its exception reaches the caller as it would in a loop without workers.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace zenth::anticheat {

struct OpcionesPool {
    std::size_t hilos = 1;
    std::size_t ventana = 1;  // jobs taken ahead of the caller, at most; raised to `hilos`
};

template <class R>
class PoolEnOrden {
public:
    // Job `indice` on the thread that made it; `parar` becomes true when its result is no longer
    // wanted, and the job may then return anything.
    using Trabajo = std::function<R(std::size_t indice, const std::atomic<bool>& parar)>;
    // Called once on each worker (and on the calling thread when it needs to run a job itself):
    // a job with its own state, never shared between threads.
    using Fabrica = std::function<Trabajo()>;

    // Jobs `inicio` to `total` - 1.
    PoolEnOrden(std::size_t inicio, std::size_t total, Fabrica fabrica, OpcionesPool opciones) noexcept
        : fabrica_(std::move(fabrica)),
          siguiente_(inicio),
          total_(total),
          consumido_(inicio),
          proximo_(inicio),
          ventana_(std::max(opciones.ventana, std::max<std::size_t>(opciones.hilos, 1))) {
        if (inicio >= total) return;
        try {
            resultados_.resize(ventana_);
            estado_.assign(ventana_, Estado::pendiente);
            const std::size_t hilos = std::min(opciones.hilos, total - inicio);
            hilos_.reserve(hilos);
            for (std::size_t i = 0; i < hilos; ++i) {
                {
                    const std::lock_guard bloqueo(mutex_);
                    ++activos_;
                }
                try {
                    hilos_.emplace_back([this] { trabajar(); });
                } catch (...) {
                    const std::lock_guard bloqueo(mutex_);
                    --activos_;
                    break;
                }
            }
        } catch (...) {
            // No memory for the results: every job on the calling thread.
        }
    }

    ~PoolEnOrden() { detener(); }
    PoolEnOrden(const PoolEnOrden&) = delete;
    PoolEnOrden& operator=(const PoolEnOrden&) = delete;

    // The next job's result, in order; call at most total - inicio times.
    R siguiente() {
        const std::size_t indice = siguiente_++;
        std::optional<R> resultado;
        if (!hilos_.empty()) {
            std::unique_lock bloqueo(mutex_);
            const std::size_t hueco = indice % ventana_;
            // A job nobody has taken while no worker is left is never coming.
            if (estado_[hueco] == Estado::pendiente && !(activos_ == 0 && proximo_ <= indice)) {
                consumidor_espera_ = true;
                hay_resultado_.wait(bloqueo, [&] {
                    return estado_[hueco] != Estado::pendiente || (activos_ == 0 && proximo_ <= indice);
                });
                consumidor_espera_ = false;
            }
            if (estado_[hueco] == Estado::listo) resultado = std::move(resultados_[hueco]);
            resultados_[hueco].reset();
            estado_[hueco] = Estado::pendiente;
            if (proximo_ <= indice) proximo_ = indice + 1;  // taken here: no worker may take it
            consumido_ = indice + 1;
            const bool despertar = esperan_sitio_ > 0 && hueco_libre() >= umbral_sitio();
            if (despertar) esperan_sitio_ = 0;
            bloqueo.unlock();
            if (despertar) hay_sitio_.notify_all();
        }
        if (resultado) return std::move(*resultado);
        if (!propio_) propio_ = fabrica_();
        return propio_(indice, parar_);
    }

    void detener() noexcept {
        {
            const std::lock_guard bloqueo(mutex_);
            parar_ = true;
        }
        hay_sitio_.notify_all();
        for (auto& h : hilos_)
            if (h.joinable()) h.join();
    }

    std::size_t hilos() const noexcept { return hilos_.size(); }

private:
    enum class Estado : unsigned char { pendiente, listo, fallido };
    // The caller is woken once this many results wait in a row, the last job is done, or no
    // worker is busy: a wake-up per file costs a round trip to the server under Wine.
    static constexpr std::size_t DESPIERTA_CON = 4;

    std::size_t hueco_libre() const { return consumido_ + ventana_ - proximo_; }
    std::size_t umbral_sitio() const { return std::max<std::size_t>(ventana_ / 2, 1); }

    bool despertar_consumidor() const {
        if (!consumidor_espera_) return false;
        if (parar_ || en_curso_ == 0 || activos_ == 0) return true;
        std::size_t seguidos = 0;
        for (std::size_t i = consumido_; i < total_ && i < proximo_; ++i) {
            if (estado_[i % ventana_] == Estado::pendiente) break;
            if (++seguidos == DESPIERTA_CON) return true;
        }
        return seguidos > 0 && consumido_ + seguidos == total_;
    }

    void trabajar() noexcept {
        Trabajo trabajo;
        try {
            trabajo = fabrica_();
        } catch (...) {
        }
        std::unique_lock bloqueo(mutex_);
        while (trabajo && !parar_ && proximo_ < total_) {
            if (hueco_libre() == 0) {
                // Full: back only once half the window is free, not at every result taken.
                ++esperan_sitio_;
                hay_sitio_.wait(bloqueo, [&] { return parar_ || proximo_ >= total_ || hueco_libre() >= umbral_sitio(); });
                continue;
            }
            const std::size_t indice = proximo_++;
            ++en_curso_;
            bloqueo.unlock();
            std::optional<R> resultado;
            try {
                resultado = trabajo(indice, parar_);
            } catch (...) {
            }
            bloqueo.lock();
            --en_curso_;
            const std::size_t hueco = indice % ventana_;
            resultados_[hueco] = std::move(resultado);
            estado_[hueco] = resultados_[hueco] ? Estado::listo : Estado::fallido;
            if (despertar_consumidor()) hay_resultado_.notify_one();
        }
        --activos_;
        const bool despertar = consumidor_espera_;
        bloqueo.unlock();
        if (despertar) hay_resultado_.notify_one();
    }

    Fabrica fabrica_;
    Trabajo propio_;          // the calling thread's own, made when first needed
    std::size_t siguiente_;   // the calling thread's next job
    const std::size_t total_;

    std::mutex mutex_;
    std::condition_variable hay_resultado_;
    std::condition_variable hay_sitio_;
    std::size_t consumido_;   // jobs before this one are taken by the caller
    std::size_t proximo_;     // the next job a worker takes
    const std::size_t ventana_;
    std::vector<std::optional<R>> resultados_;  // job i's at i % ventana_
    std::vector<Estado> estado_;
    std::size_t activos_ = 0;   // workers that have not ended
    std::size_t en_curso_ = 0;  // jobs being run by a worker
    std::size_t esperan_sitio_ = 0;
    bool consumidor_espera_ = false;
    std::atomic<bool> parar_ = false;
    std::vector<std::thread> hilos_;
};

}  // namespace zenth::anticheat
