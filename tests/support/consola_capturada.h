// Captures the launcher's console lines for the life of the object.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace zenth::pruebas {

class ConsolaCapturada {
public:
    ConsolaCapturada();
    ~ConsolaCapturada();
    std::vector<std::string> lineas() const;
    bool contiene(const std::string& linea) const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lineas_;
};

// Polls pred every few milliseconds until it holds or the limit runs out.
template <class Pred>
bool esperar_hasta(Pred pred, int limite_ms = 20000);

}  // namespace zenth::pruebas

#include <chrono>
#include <thread>

template <class Pred>
bool zenth::pruebas::esperar_hasta(Pred pred, int limite_ms) {
    const auto fin = std::chrono::steady_clock::now() + std::chrono::milliseconds(limite_ms);
    while (std::chrono::steady_clock::now() < fin) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return pred();
}
