// Console lines: diagnostics written to standard output, one whole line at a time.
#pragma once

#include <functional>
#include <string_view>

namespace zenth {

// Writes the line and a line feed to stdout and flushes, so that a line survives an immediate
// _exit. Lines from different threads never interleave.
void imprimir(std::string_view linea);

// Tests capture the lines: while a sink is installed, lines go to it instead of stdout.
using DestinoConsola = std::function<void(std::string_view)>;
void establecer_destino_consola(DestinoConsola destino);

}  // namespace zenth
