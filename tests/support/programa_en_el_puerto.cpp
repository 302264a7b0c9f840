/*
 * Listens on a port and treats each connection in the one way chosen at construction. enlazar()
 * opens the listener and starts the thread running atender(), which serves connections one at a
 * time until the destructor stops it.
 */
#include "tests/support/programa_en_el_puerto.h"

#include <utility>

#include "tests/support/zocalo_prueba.h"

namespace zenth::pruebas {

ProgramaEnElPuerto::ProgramaEnElPuerto(int puerto, RespuestaAjena respuesta, std::string pagina)
    : puerto_(puerto), respuesta_(respuesta), pagina_(std::move(pagina)) {}

ProgramaEnElPuerto::~ProgramaEnElPuerto() {
    fin_ = true;
    // Interrupted before the join, as the thread may be waiting in aceptar(), and released only
    // after it, as the thread uses escucha_ until it ends.
    if (escucha_ != -1) zocalo::interrumpir_escucha(escucha_);
    if (hilo_.joinable()) hilo_.join();
    if (escucha_ != -1) zocalo::liberar_escucha(escucha_);
    for (const auto c : retenidas_) zocalo::cerrar(c);
}

bool ProgramaEnElPuerto::enlazar() {
    escucha_ = zocalo::escuchar(puerto_);
    if (escucha_ == -1) return false;
    // Asked of the socket because with puerto_ 0 the system picks the number.
    puerto_enlazado_ = zocalo::puerto_local(escucha_);
    hilo_ = std::thread([this] { atender(); });
    return true;
}

void ProgramaEnElPuerto::atender() {
    const auto responder = [](std::intptr_t c, const char* estado, const std::string& cuerpo) {
        // The request is read first: closing a socket with unread data can reset the connection
        // and lose the answer.
        zocalo::leer_peticion(c);
        zocalo::enviar(c, std::string("HTTP/1.1 ") + estado +
                              "\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\nContent-Length: " +
                              std::to_string(cuerpo.size()) + "\r\n\r\n" + cuerpo);
        zocalo::cerrar(c);
    };
    while (!fin_) {
        const auto c = zocalo::aceptar(escucha_);
        if (c == -1) break;
        ++conexiones_;
        switch (respuesta_) {
            case RespuestaAjena::OtraPagina: responder(c, "200 OK", pagina_); break;
            case RespuestaAjena::NoEncontrado: responder(c, "404 Not Found", "<h1>404</h1>"); break;
            // Kept open until the destructor, so the client sees neither an answer nor a close.
            case RespuestaAjena::Silencio: retenidas_.push_back(c); break;
            case RespuestaAjena::Reinicio: zocalo::cerrar_con_reinicio(c); break;
            case RespuestaAjena::ReinicioTrasLeer:
                zocalo::leer_peticion(c);
                zocalo::cerrar_con_reinicio(c);
                break;
        }
    }
}

}  // namespace zenth::pruebas
