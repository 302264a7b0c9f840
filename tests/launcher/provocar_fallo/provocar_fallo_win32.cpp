#include "tests/launcher/provocar_fallo/provocar_fallo.h"

// Signals, their handlers and SIGBUS are POSIX's: the seam's modes that use them do nothing here.
namespace zenth::pruebas {

bool instalar_manejador_propio() { return false; }
int escribir_en_pagina_protegida() { return -1; }
void provocar_sigbus(const char*) {}

}  // namespace zenth::pruebas
