// The launcher's support log pointed at a folder for one test, and off again afterwards.
#pragma once

#include <filesystem>

#include "launcher/registro_soporte.h"

namespace zenth::pruebas {

class RegistroActivo {
public:
    explicit RegistroActivo(const std::filesystem::path& carpeta) { activar_registro_soporte(carpeta); }
    ~RegistroActivo() { activar_registro_soporte({}); }
    RegistroActivo(const RegistroActivo&) = delete;
    RegistroActivo& operator=(const RegistroActivo&) = delete;
};

}  // namespace zenth::pruebas
