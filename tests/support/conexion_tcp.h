// A bare TCP connection to the loopback address, for tests that hold a connection open without
// sending a byte, as a browser does with the connections it opens ahead of need.
#pragma once

#include <cstdint>

namespace zenth::pruebas {

class ConexionTcp {
public:
    // Connects to 127.0.0.1:puerto; throws std::runtime_error when it cannot.
    explicit ConexionTcp(int puerto);
    ~ConexionTcp();
    ConexionTcp(const ConexionTcp&) = delete;
    ConexionTcp& operator=(const ConexionTcp&) = delete;

    // True once the other end has closed or reset the connection. Looks without waiting.
    bool cerrada_por_el_otro_extremo() const;

private:
    std::intptr_t socket_;
};

}  // namespace zenth::pruebas
