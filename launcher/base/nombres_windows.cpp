#include "launcher/base/nombres_windows.h"

#include <string>

namespace zenth {

bool es_nombre_de_dispositivo(std::string_view nombre) {
    // The device is the part before the first dot, spaces before the extension dropped.
    std::string base(nombre.substr(0, nombre.find('.')));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    // Only ASCII letters fold: Windows takes no other spelling of a device.
    for (auto& c : base)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    static const char* const fijos[] = {"con", "prn", "aux", "nul", "conin$", "conout$"};
    for (const char* f : fijos)
        if (base == f) return true;
    if (base.size() < 4 || (base.compare(0, 3, "com") != 0 && base.compare(0, 3, "lpt") != 0)) return false;
    const std::string_view cifra = std::string_view(base).substr(3);
    // 0-9, and the superscripts 1, 2, 3 (U+00B9, U+00B2, U+00B3) that Windows also reads as digits.
    return (cifra.size() == 1 && cifra[0] >= '0' && cifra[0] <= '9') || cifra == "\xC2\xB9" ||
           cifra == "\xC2\xB2" || cifra == "\xC2\xB3";
}

bool nombre_reescrito_por_windows(std::string_view segmento) {
    if (segmento.empty()) return false;
    if (segmento.back() == '.' || segmento.back() == ' ') return true;
    if (segmento.find(':') != std::string_view::npos) return true;
    return es_nombre_de_dispositivo(segmento);
}

}  // namespace zenth
