// The download engine's rules that need no network: what a partial answer must say to be appended,
// which validator may guard a resumed request, how long to wait before the next attempt, which
// failures are worth another attempt, and the figures the page shows while files arrive.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zenth::web {

// Attempts per file, the first one included; the page's retry text counts to it.
inline constexpr int INTENTOS_DESCARGA = 5;
// A server that asks for a longer pause than this still gets only this much: the player is waiting.
inline constexpr std::chrono::seconds TOPE_RETRY_AFTER{30};

// "bytes 100-199/1000": the first and last byte sent and the whole length. A total of "*" gives no
// total. No value for anything malformed (no "bytes" unit, last before first, last past the total).
struct RangoContenido {
    std::uint64_t primero = 0;
    std::uint64_t ultimo = 0;
    std::optional<std::uint64_t> total;
};
std::optional<RangoContenido> analizar_content_range(std::string_view valor);

// A 206 may be appended to the `desde` bytes already held only when it continues exactly there and
// runs to the end of the same whole length the first answer announced.
bool rango_continua(std::string_view content_range, std::uint64_t desde, std::uint64_t longitud);

// What If-Range carries on a resumed request: the first answer's strong ETag, else its
// Last-Modified; a weak ETag (W/"...") never guards a range. No value: the file is fetched again
// from its first byte.
std::optional<std::string> validador_reanudacion(std::optional<std::string_view> etag,
                                                 std::optional<std::string_view> ultima_modificacion);

// Retry-After as delta-seconds or an HTTP date (relative to `ahora`), capped at TOPE_RETRY_AFTER; a
// date in the past is no wait at all. No value when the header says nothing usable.
std::optional<std::chrono::milliseconds> analizar_retry_after(std::string_view valor,
                                                             std::chrono::system_clock::time_point ahora);

// The pause before the attempt that follows the `fallos`-th failure in a row (1 to 4): about 1, 2,
// 4, 8 s, each stretched or shrunk by up to a fifth through `azar` in [0, 1] so that many launchers
// cut off together do not come back together; the server's Retry-After instead when it gave one.
std::chrono::milliseconds espera_reintento(int fallos, double azar,
                                           std::optional<std::chrono::milliseconds> retry_after = std::nullopt);

// The retry the page shows while waiting: "Reintentando en N s (k de 5)", N the whole seconds left
// (rounded up, at least 1), k the attempt about to start.
std::string texto_reintento(std::chrono::milliseconds restante, int intento);

// Arrival speed smoothed over a few seconds (an exponential average with a time constant of
// `constante`), fed with the running count of bytes that arrived and the time of that count.
class VelocidadSuavizada {
public:
    explicit VelocidadSuavizada(std::chrono::milliseconds constante = std::chrono::milliseconds(2500))
        : constante_(constante) {}
    void muestra(std::uint64_t llegados, std::chrono::steady_clock::time_point cuando);
    double bytes_por_segundo() const { return velocidad_; }

private:
    std::chrono::milliseconds constante_;
    std::optional<std::chrono::steady_clock::time_point> anterior_;
    std::uint64_t llegados_ = 0;
    double velocidad_ = 0;
    bool primera_ = true;
};

// Whole seconds until `total` at that speed, rounded up; -1 while unknown (no total, no speed).
std::int64_t segundos_restantes(std::uint64_t recibidos, std::uint64_t total, double bytes_por_segundo);

}  // namespace zenth::web
