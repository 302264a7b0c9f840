// The stand-in WebView2 engine's record of what its caller did ($ZENTH_WEBVIEW2_REGISTRO, one line
// per call or event), kept in a file of its own for as long as this object lives.
#pragma once

#include <windows.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/carpeta_temporal.h"

namespace zenth::pruebas {

class RegistroSustituto {
public:
    RegistroSustituto() {
        const std::wstring ruta = (carpeta_ / "registro.txt").wstring();
        SetEnvironmentVariableW(L"ZENTH_WEBVIEW2_REGISTRO", ruta.c_str());
    }
    ~RegistroSustituto() { SetEnvironmentVariableW(L"ZENTH_WEBVIEW2_REGISTRO", nullptr); }
    RegistroSustituto(const RegistroSustituto&) = delete;
    RegistroSustituto& operator=(const RegistroSustituto&) = delete;

    std::vector<std::string> lineas() const {
        std::vector<std::string> l;
        std::ifstream f(carpeta_ / "registro.txt", std::ios::binary);
        for (std::string linea; std::getline(f, linea);) l.push_back(linea);
        return l;
    }
    // Position of the first line equal to `linea` (or starting with it, when `prefijo`), at or
    // after `desde`; -1 when none.
    long buscar(const std::string& linea, bool prefijo = false, long desde = 0) const {
        const auto l = lineas();
        for (long i = std::max(desde, 0L); i < static_cast<long>(l.size()); ++i)
            if (prefijo ? l[static_cast<size_t>(i)].rfind(linea, 0) == 0 : l[static_cast<size_t>(i)] == linea) return i;
        return -1;
    }
    long contar(const std::string& linea) const {
        const auto l = lineas();
        return static_cast<long>(std::count(l.begin(), l.end(), linea));
    }

private:
    CarpetaTemporal carpeta_;
};

}  // namespace zenth::pruebas
