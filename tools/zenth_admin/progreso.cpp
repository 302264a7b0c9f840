/*
 * Formats hashing progress and limits how often it is written. Each `actualizar` call reads the
 * clock, compares it with the last write and either returns silently or prints. The width
 * remembered between calls lets a shorter text, and finally the destructor, blank out what an
 * earlier one left on the terminal.
 */
#include "tools/zenth_admin/progreso.h"

#include <algorithm>

namespace zenth::admin {
namespace {

using namespace std::chrono_literals;

constexpr auto PERIODO_TERMINAL = 100ms;
constexpr auto PERIODO_REGISTRO = 5s;

// 1536 MiB becomes "1,5 GiB"; the point is swapped for the decimal comma used in Spanish.
std::string cantidad(std::uintmax_t bytes) {
    constexpr double MIB = 1024.0 * 1024.0;
    const double mib = static_cast<double>(bytes) / MIB;
    char buf[32];
    if (mib >= 1024.0)
        std::snprintf(buf, sizeof buf, "%.1f GiB", mib / 1024.0);
    else
        std::snprintf(buf, sizeof buf, "%.1f MiB", mib);
    std::string s = buf;
    for (char& c : s) {
        if (c == '.') c = ',';
    }
    return s;
}

}  // namespace

LineaProgreso::LineaProgreso(std::FILE* destino, bool terminal, std::string accion, Reloj reloj)
    : destino_(destino), terminal_(terminal), accion_(std::move(accion)), reloj_(std::move(reloj)) {
    if (!reloj_) reloj_ = [] { return std::chrono::steady_clock::now(); };
    inicio_ = ultima_ = reloj_();
}

LineaProgreso::~LineaProgreso() {
    if (terminal_ && escrita_) {
        std::fprintf(destino_, "\r%*s\r", static_cast<int>(ancho_), "");
        std::fflush(destino_);
    }
}

std::string LineaProgreso::texto(const std::string& accion, const Avance& a) {
    // Bytes decide when there are any: 50 of 200 gives 25. With only empty files the file count
    // decides, and with nothing to do it is 100, which avoids dividing by zero.
    const int porcentaje =
        a.bytes_total > 0      ? static_cast<int>(static_cast<double>(a.bytes) /
                                             static_cast<double>(a.bytes_total) * 100)
        : a.archivos_total > 0 ? static_cast<int>(a.archivos * 100 / a.archivos_total)
                               : 100;
    return accion + ": " + std::to_string(a.archivos) + "/" + std::to_string(a.archivos_total) +
           " archivos, " + cantidad(a.bytes) + " de " + cantidad(a.bytes_total) + " (" +
           std::to_string(porcentaje) + " %)";
}

void LineaProgreso::actualizar(const Avance& avance) {
    const auto ahora = reloj_();
    const bool final = avance.archivos == avance.archivos_total;
    if (terminal_) {
        // The first and the last update skip the time limit, so the line appears at once and ends
        // complete.
        if (escrita_ && !final && ahora - ultima_ < PERIODO_TERMINAL) return;
        const std::string t = texto(accion_, avance);
        // Pad over a longer line written before.
        std::fprintf(destino_, "\r%s%*s", t.c_str(),
                     static_cast<int>(ancho_ > t.size() ? ancho_ - t.size() : 0), "");
        // Keeps the widest text so far, which the destructor needs to blank the whole row.
        ancho_ = std::max(ancho_, t.size());
    } else {
        if (ahora - ultima_ < PERIODO_REGISTRO || ahora - inicio_ < PERIODO_REGISTRO) return;
        std::fprintf(destino_, "%s\n", texto(accion_, avance).c_str());
    }
    std::fflush(destino_);
    escrita_ = true;
    ultima_ = ahora;
}

}  // namespace zenth::admin
