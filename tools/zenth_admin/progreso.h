// The progress line on standard error while a big folder is hashed. On a terminal it is one line
// rewritten in place (carriage return), at most ten times a second; in a file or a pipe a plain
// line at most every five seconds, and none at all for work that ends sooner. Standard output stays
// clean for the whitelist itself.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "tools/zenth_admin/lista_blanca.h"

namespace zenth::admin {

class LineaProgreso {
  public:
    using Reloj = std::function<std::chrono::steady_clock::time_point()>;

    LineaProgreso(std::FILE* destino, bool terminal, std::string accion, Reloj reloj = {});
    // Clears the line on a terminal.
    ~LineaProgreso();
    LineaProgreso(const LineaProgreso&) = delete;
    LineaProgreso& operator=(const LineaProgreso&) = delete;

    void actualizar(const Avance& avance);

    // "Calculando hashes: 120/4.031 archivos, 1,2 de 3,4 GiB (35 %)"
    static std::string texto(const std::string& accion, const Avance& avance);

  private:
    std::FILE* destino_;
    bool terminal_;
    std::string accion_;
    Reloj reloj_;
    std::chrono::steady_clock::time_point inicio_, ultima_;
    bool escrita_ = false;
    std::size_t ancho_ = 0;
};

}  // namespace zenth::admin
