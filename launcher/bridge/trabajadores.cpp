#include "launcher/bridge/trabajadores.h"

#include <algorithm>

#include "launcher/platform/hilo.h"

namespace zenth {

void Trabajadores::encargar(std::function<void()> tarea) {
    std::unique_lock lock(mutex_);
    const std::uint64_t numero = siguiente_++;
    cola_.push_back({numero, std::move(tarea)});
    if (activos_ >= maximo_) return;
    ++activos_;
    lock.unlock();
    try {
        plataforma::lanzar_hilo_independiente([this] { trabajar(); });
    } catch (...) {
        lock.lock();
        --activos_;
        // A running thread takes it in its turn; with none left it would wait for ever.
        if (activos_ > 0) return;
        const auto it = std::find_if(cola_.begin(), cola_.end(), [&](const Encargo& e) { return e.numero == numero; });
        if (it != cola_.end()) {
            cola_.erase(it);
            throw;
        }
        // Already taken: some thread started after all and ran it.
    }
}

void Trabajadores::trabajar() {
    for (;;) {
        std::function<void()> tarea;
        {
            std::lock_guard lock(mutex_);
            if (cola_.empty()) {
                --activos_;
                return;
            }
            tarea = std::move(cola_.front().tarea);
            cola_.pop_front();
        }
        try {
            tarea();
        } catch (...) {
            // The bridge's tasks answer the page themselves; nothing crosses the thread.
        }
    }
}

}  // namespace zenth
