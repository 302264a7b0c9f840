// A bounded set of threads for the page's calls: at most `maximo` run at once, the rest wait in a
// queue and start in the order they came. Threads are started as calls come and end when the queue
// is empty, so an idle launcher holds none; nobody waits for them (the process ends at once when
// it must), so the object must outlive every task: the bridge's sets are never destroyed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace zenth {

class Trabajadores {
public:
    explicit Trabajadores(std::size_t maximo) : maximo_(maximo < 1 ? 1 : maximo) {}
    Trabajadores(const Trabajadores&) = delete;
    Trabajadores& operator=(const Trabajadores&) = delete;

    // Queues the task, and starts a thread for it while fewer than `maximo` run. The task must
    // catch its own failures; one that escapes is dropped and the thread goes on. Throws what the
    // platform throws (std::system_error) when no thread can be started and none is left to take
    // the task; the task is then not kept.
    void encargar(std::function<void()> tarea);

    std::size_t maximo() const { return maximo_; }

private:
    struct Encargo {
        std::uint64_t numero;
        std::function<void()> tarea;
    };

    void trabajar();

    const std::size_t maximo_;
    std::mutex mutex_;
    std::deque<Encargo> cola_;
    std::size_t activos_ = 0;
    std::uint64_t siguiente_ = 0;
};

}  // namespace zenth
