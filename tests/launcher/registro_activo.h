// The launcher's support log pointed at a folder for one test, and off again afterwards; and the
// lines a log file holds.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "launcher/registro_soporte.h"

namespace zenth::pruebas {

class RegistroActivo {
public:
    explicit RegistroActivo(const std::filesystem::path& carpeta) { activar_registro_soporte(carpeta); }
    ~RegistroActivo() { activar_registro_soporte({}); }
    RegistroActivo(const RegistroActivo&) = delete;
    RegistroActivo& operator=(const RegistroActivo&) = delete;
};

inline std::vector<std::string> lineas_de(const std::filesystem::path& archivo) {
    std::vector<std::string> lineas;
    std::ifstream in(archivo, std::ios::binary);
    for (std::string l; std::getline(in, l);) lineas.push_back(l);
    return lineas;
}

// The lines of the support log in `logs`, each without its leading time stamp.
inline std::vector<std::string> lineas_sin_hora(const std::filesystem::path& logs) {
    std::vector<std::string> lineas;
    for (const auto& l : lineas_de(logs / ARCHIVO_REGISTRO)) lineas.push_back(l.substr(l.find(' ') + 1));
    return lineas;
}

}  // namespace zenth::pruebas
