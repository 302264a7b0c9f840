#include "launcher/platform/red.h"

#include <mutex>

#include <winsock2.h>

namespace zenth::plataforma {

// Windows raises no signal for a write to a closed connection; what needs preparing is Winsock
// itself, once for the process (the reference count is never given back: sockets live until exit).
void preparar_red() {
    static std::once_flag una_vez;
    std::call_once(una_vez, [] {
        WSADATA datos;
        WSAStartup(MAKEWORD(2, 2), &datos);
    });
}

}  // namespace zenth::plataforma
