#include "launcher/anticheat/procesos_juego.h"

#include <array>

#include "launcher/platform/procesos.h"

namespace zenth::anticheat {
namespace {

constexpr std::array<std::string_view, 2> NOMBRES_PROCESO_JUEGO{"gta_sa.exe", "samp.exe"};

// Both names are ASCII, so an ASCII fold is the whole of the case-insensitive comparison: no other
// character lower-cases to one of their letters.
bool iguales_sin_mayusculas(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const char c = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        if (c != b[i]) return false;
    }
    return true;
}

}  // namespace

bool es_proceso_de_juego(std::string_view nombre) {
    for (const auto juego : NOMBRES_PROCESO_JUEGO)
        if (iguales_sin_mayusculas(nombre, juego)) return true;
    return false;
}

bool hay_proceso_de_juego() {
    bool encontrado = false;
    plataforma::recorrer_procesos([&](const plataforma::ProcesoEnEjecucion& p) {
        encontrado = es_proceso_de_juego(p.nombre);
        return !encontrado;
    });
    return encontrado;
}

int matar_procesos_de_juego() {
    int muertos = 0;
    plataforma::recorrer_procesos([&](const plataforma::ProcesoEnEjecucion& p) {
        if (es_proceso_de_juego(p.nombre) && plataforma::matar_proceso(p.id)) ++muertos;
        return true;
    });
    return muertos;
}

}  // namespace zenth::anticheat
