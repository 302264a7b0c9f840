// What the crash seam (provocar_fallo.cpp) and its tests share, and the seam's platform parts.
#pragma once

namespace zenth::pruebas {

// Registered as a secret before each crash; no report may hold it.
inline constexpr const char* SECRETO_FALLO = "clave-de-prueba-7f3a9c1e5b2d4086";

// POSIX: a SIGSEGV handler that makes the protected page writable and returns.
bool instalar_manejador_propio();
// Writes to a page that starts protected; how many times the handler above ran.
int escribir_en_pagina_protegida();
// Reads a mapped file past its end: SIGBUS.
void provocar_sigbus(const char* carpeta);

}  // namespace zenth::pruebas
