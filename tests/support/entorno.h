// Setting an environment variable of the test process (SDL reads SDL_AUDIODRIVER from it).
#pragma once

#include <cstdlib>
#include <string>

namespace zenth::pruebas {

// Sets nombre=valor; an existing value stays unless sobrescribir.
inline void poner_entorno(const char* nombre, const std::string& valor, bool sobrescribir) {
    if (!sobrescribir && std::getenv(nombre) != nullptr) return;
#ifdef _WIN32
    _putenv_s(nombre, valor.c_str());
#else
    setenv(nombre, valor.c_str(), 1);
#endif
}

}  // namespace zenth::pruebas
