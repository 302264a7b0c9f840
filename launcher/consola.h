// Console lines: diagnostics written to standard output, one whole line at a time.
#pragma once

#include <functional>
#include <string_view>

namespace zenth {

// Writes the line and a line feed to stdout and flushes, so that a line survives an immediate
// _exit. Lines from different threads never interleave. Every line also goes to the support log
// (registro_soporte.h) once start-up has turned it on.
void imprimir(std::string_view linea);

// The same on stderr, for the few lines printed when the launcher cannot go on.
void imprimir_error(std::string_view linea);

// Tests capture the lines: while a sink is installed, lines go to it instead of stdout.
using DestinoConsola = std::function<void(std::string_view)>;
void establecer_destino_consola(DestinoConsola destino);

}  // namespace zenth
