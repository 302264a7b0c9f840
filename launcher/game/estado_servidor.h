// The game server's status for the page: one exchange of the SA-MP query (consulta_samp.h) over
// UDP, and the rate limit that keeps the page from turning the launcher into a flood.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

#include "launcher/game/consulta_samp.h"

namespace zenth::juego {

struct EstadoServidor {
    bool en_linea = false;
    InformacionServidor informacion;  // meaningful only when en_linea
    int ping_ms = 0;                  // likewise

    friend bool operator==(const EstadoServidor&, const EstadoServidor&) = default;
};

// After the information answer, how much longer the exchange waits for the ping's echo; a server
// that never echoes is still online, with the information's round trip as its ping.
inline constexpr std::chrono::milliseconds ESPERA_ECO_PING{250};

// Sends the information and ping queries together and waits at most `limite` for the answers,
// ignoring every datagram that is not a valid answer from the server asked (leer_informacion,
// es_eco_ping). Online once the information has come; the ping is the echo's round trip. Never
// throws; any thread.
EstadoServidor consultar_estado_servidor(const DireccionIPv4& servidor, std::chrono::milliseconds limite);

// At most one exchange per `intervalo`, however many threads ask. A caller that comes while an
// exchange runs waits for it and shares its answer; one that comes within the interval of the
// last exchange's start gets that exchange's answer at once. Time comes from the given monotonic
// clock, so a test can step through the interval.
class EstadoServidorCompartido {
public:
    using Reloj = std::function<std::chrono::steady_clock::time_point()>;
    using Consulta = std::function<EstadoServidor()>;

    explicit EstadoServidorCompartido(Reloj reloj = {},
                                      std::chrono::milliseconds intervalo = std::chrono::seconds(1));

    // `espera_maxima` bounds the wait for an exchange that another caller runs; past it the caller
    // gets the previous answer (offline when there is none). An exception from `consultar` counts
    // as offline.
    EstadoServidor obtener(const Consulta& consultar, std::chrono::milliseconds espera_maxima);

private:
    Reloj reloj_;
    std::chrono::milliseconds intervalo_;
    std::mutex mutex_;
    std::condition_variable terminada_;
    bool en_curso_ = false;
    std::uint64_t consultas_terminadas_ = 0;
    std::optional<std::chrono::steady_clock::time_point> ultimo_inicio_;
    EstadoServidor ultimo_;
};

}  // namespace zenth::juego
