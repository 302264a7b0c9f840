// ejecutar_comando (comando.h) for the POSIX side's own helpers that must hand the command an
// environment of its own, or read why it failed.
#pragma once

#include "launcher/platform/comando.h"

namespace zenth::plataforma::posix {

// As ejecutar_comando, with `entorno` (null-terminated "NAME=value" texts) as the command's whole
// environment; with `con_errores`, standard error lands in `salida` too.
SalidaComando ejecutar_comando_en_entorno(const std::vector<std::string>& argumentos, char* const entorno[],
                                          bool con_errores, std::chrono::milliseconds limite);

}  // namespace zenth::plataforma::posix
