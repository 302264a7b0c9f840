// The few listening-socket calls a test's stand-in server needs, on 127.0.0.1, the same on both
// systems. A socket is -1 when there is none.
#pragma once

#include <cstdint>
#include <string_view>

namespace zenth::pruebas::zocalo {

// Listening on 127.0.0.1:puerto (0: a free port the system picks), or -1 when the port is taken.
std::intptr_t escuchar(int puerto);
// The port a listening socket is bound to.
int puerto_local(std::intptr_t escucha);
// The next connection, or -1 once the listening socket has been interrupted.
std::intptr_t aceptar(std::intptr_t escucha);
// Makes a thread blocked in aceptar() return; liberar_escucha() once that thread has been joined.
void interrumpir_escucha(std::intptr_t escucha);
void liberar_escucha(std::intptr_t escucha);
// Reads what the client sent first, waiting at most 2 s, and drops it.
void leer_peticion(std::intptr_t c);
void enviar(std::intptr_t c, std::string_view datos);
void cerrar(std::intptr_t c);
// Closes with a reset instead of an orderly end.
void cerrar_con_reinicio(std::intptr_t c);

}  // namespace zenth::pruebas::zocalo
