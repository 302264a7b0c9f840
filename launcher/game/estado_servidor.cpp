/*
 * Asks a game server for its status over UDP and shares the result among threads. The exchange
 * sends both queries on one socket, then sorts arriving datagrams until it has both answers or
 * time runs out. The shared object lets one caller at a time run an exchange, outside its mutex,
 * while the others wait for the result or take the stored one. The exchange runs through a
 * callable given by the caller, so the two halves do not depend on each other.
 */
#include "launcher/game/estado_servidor.h"

#include <algorithm>
#include <random>

namespace zenth::juego {
namespace {

using Instante = std::chrono::steady_clock::time_point;

int milisegundos_desde(Instante inicio, Instante fin) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(fin - inicio).count();
    return ms < 0 ? 0 : static_cast<int>(ms);
}

std::array<std::uint8_t, 4> testigo_aleatorio() {
    // One generator per thread, so concurrent exchanges need no lock here.
    thread_local std::mt19937 generador{std::random_device{}()};
    const std::uint32_t v = generador();
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 24)};
}

}  // namespace

EstadoServidor consultar_estado_servidor(const DireccionIPv4& servidor, std::chrono::milliseconds limite) {
    EstadoServidor estado;
    try {
        plataforma::SocketUdp socket;
        if (socket.error()) return estado;
        const std::string informacion = consulta_informacion(servidor);
        const std::string ping = consulta_ping(servidor, testigo_aleatorio());

        const Instante inicio = std::chrono::steady_clock::now();
        Instante fin = inicio + limite;
        if (socket.enviar(servidor, informacion)) return estado;
        const Instante envio_ping = std::chrono::steady_clock::now();
        // A ping that cannot be sent does not end the exchange; the information answer alone is
        // enough to be online.
        const bool ping_enviado = !socket.enviar(servidor, ping);

        std::optional<int> ping_ms;
        std::optional<int> ida_y_vuelta_informacion;
        while (!(estado.en_linea && ping_ms)) {
            const Instante ahora = std::chrono::steady_clock::now();
            if (ahora >= fin) break;
            // Rounded up, so that a last 0.4 ms is waited for as 1 ms and not as 0.
            const auto datagrama =
                socket.recibir(std::chrono::ceil<std::chrono::milliseconds>(fin - ahora));
            if (!datagrama) break;
            const Instante llegada = std::chrono::steady_clock::now();
            // The answers may come in either order: an echo that arrives first is refused by
            // leer_informacion and reaches the ping test below.
            if (!estado.en_linea) {
                if (auto info = leer_informacion(informacion, servidor, *datagrama)) {
                    estado.en_linea = true;
                    estado.informacion = std::move(*info);
                    ida_y_vuelta_informacion = milisegundos_desde(inicio, llegada);
                    if (!ping_enviado) break;
                    // The wait can only get shorter: with a limit of 1000 ms, information at 100
                    // ms moves the end to 350, and information at 900 ms leaves it at 1000.
                    fin = std::min(fin, llegada + ESPERA_ECO_PING);
                    continue;
                }
            }
            if (ping_enviado && !ping_ms && es_eco_ping(ping, servidor, *datagrama))
                ping_ms = milisegundos_desde(envio_ping, llegada);
        }
        if (estado.en_linea) estado.ping_ms = ping_ms.value_or(ida_y_vuelta_informacion.value_or(0));
    } catch (...) {
        return EstadoServidor{};
    }
    return estado;
}

EstadoServidorCompartido::EstadoServidorCompartido(Reloj reloj, std::chrono::milliseconds intervalo)
    : reloj_(reloj ? std::move(reloj) : Reloj([] { return std::chrono::steady_clock::now(); })),
      intervalo_(intervalo) {}

EstadoServidor EstadoServidorCompartido::obtener(const Consulta& consultar, std::chrono::milliseconds espera_maxima) {
    std::unique_lock lock(mutex_);
    if (en_curso_) {
        // Waiting on the count, not on en_curso_, means a caller that wakes late is still released
        // when another exchange has already begun.
        const auto esperada = consultas_terminadas_ + 1;
        terminada_.wait_for(lock, espera_maxima, [&] { return consultas_terminadas_ >= esperada; });
        return ultimo_;
    }
    const auto ahora = reloj_();
    // Measured from the start of the last exchange, so one that outlasts the interval can be
    // followed by another at once.
    if (ultimo_inicio_ && ahora - *ultimo_inicio_ < intervalo_) return ultimo_;
    en_curso_ = true;
    ultimo_inicio_ = ahora;
    // Released during the exchange, so that other callers can enter and wait with their own time
    // limit.
    lock.unlock();

    EstadoServidor nuevo;
    // Without this catch an exception would leave en_curso_ set, and no later caller would start
    // an exchange.
    try {
        nuevo = consultar();
    } catch (...) {
        nuevo = EstadoServidor{};
    }

    lock.lock();
    // Result, flag and count change under one lock, so a woken caller finds the new answer in
    // place.
    ultimo_ = nuevo;
    en_curso_ = false;
    ++consultas_terminadas_;
    lock.unlock();
    terminada_.notify_all();
    return nuevo;
}

}  // namespace zenth::juego
