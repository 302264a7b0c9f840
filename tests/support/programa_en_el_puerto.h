// Another program on a loopback port, on a plain socket so that it can misbehave at will: it
// answers every connection the same chosen way and counts the connections it accepts. For tests of
// what the launcher does when its port is already someone else's.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace zenth::pruebas {

enum class RespuestaAjena {
    OtraPagina,    // 200 with the given page
    NoEncontrado,  // 404
    Silencio,      // accepts, never answers, never closes
    Reinicio,      // closes with a reset
    // Reads what the client sent first (a TLS client's hello), then closes with a reset: a
    // handshake cut off midway.
    ReinicioTrasLeer,
};

class ProgramaEnElPuerto {
public:
    ProgramaEnElPuerto(int puerto, RespuestaAjena respuesta, std::string pagina);
    ~ProgramaEnElPuerto();
    ProgramaEnElPuerto(const ProgramaEnElPuerto&) = delete;
    ProgramaEnElPuerto& operator=(const ProgramaEnElPuerto&) = delete;

    // Takes the port (0: a free one); false while someone else holds it.
    bool enlazar();
    // The port taken, once enlazar() succeeded.
    int puerto() const { return puerto_enlazado_; }
    int conexiones() const { return conexiones_; }

private:
    void atender();

    const int puerto_;
    const RespuestaAjena respuesta_;
    const std::string pagina_;
    int puerto_enlazado_ = 0;
    std::intptr_t escucha_ = -1;
    std::thread hilo_;
    std::atomic<bool> fin_{false};
    std::atomic<int> conexiones_{0};
    std::vector<std::intptr_t> retenidas_;  // the listening thread's alone until it has been joined
};

}  // namespace zenth::pruebas
