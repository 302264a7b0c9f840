/*
 * Decides from plain values, without touching the network, how an interrupted transfer may go on
 * and which figures are shown. Header texts are trimmed by recortar and their numbers read by
 * numero; a text that does not parse gives no value. The functions keep no state, with time and
 * randomness passed in. Only VelocidadSuavizada remembers its previous sample, so samples must
 * come in time order.
 */
#include "launcher/web/reglas_descargas.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>

#include <curl/curl.h>

namespace zenth::web {
namespace {

std::string_view recortar(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// Only ASCII digits, the whole text: "+5", " 5" or "5x" are not numbers here.
std::optional<std::uint64_t> numero(std::string_view s) {
    // Nineteen digits reach at most 9999999999999999999, which fits in 64 bits, so from_chars
    // below cannot overflow and its result needs no check.
    if (s.empty() || s.size() > 19) return std::nullopt;
    for (const char c : s)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t n = 0;
    std::from_chars(s.data(), s.data() + s.size(), n);
    return n;
}

// Folds only s, so prefijo has to be given in lower case.
bool empieza_sin_mayusculas(std::string_view s, std::string_view prefijo) {
    if (s.size() < prefijo.size()) return false;
    for (size_t i = 0; i < prefijo.size(); ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefijo[i]) return false;
    }
    return true;
}

}  // namespace

std::optional<RangoContenido> analizar_content_range(std::string_view valor) {
    valor = recortar(valor);
    if (!empieza_sin_mayusculas(valor, "bytes ")) return std::nullopt;
    valor = recortar(valor.substr(6));
    const size_t barra = valor.find('/');
    const size_t guion = valor.find('-');
    if (barra == std::string_view::npos || guion == std::string_view::npos || guion > barra) return std::nullopt;
    const auto primero = numero(recortar(valor.substr(0, guion)));
    const auto ultimo = numero(recortar(valor.substr(guion + 1, barra - guion - 1)));
    const auto total_texto = recortar(valor.substr(barra + 1));
    if (!primero || !ultimo || *ultimo < *primero) return std::nullopt;
    RangoContenido r{*primero, *ultimo, std::nullopt};
    if (total_texto != "*") {
        r.total = numero(total_texto);
        if (!r.total || *ultimo >= *r.total) return std::nullopt;
    }
    return r;
}

bool rango_continua(std::string_view content_range, std::uint64_t desde, std::uint64_t longitud) {
    const auto r = analizar_content_range(content_range);
    // Holding 100 of 1000 bytes, "bytes 100-999/1000" passes, while "bytes 100-199/1000" stops
    // short and is refused. The digit limit in numero keeps ultimo + 1 from wrapping.
    return r && r->total && *r->total == longitud && r->primero == desde && r->ultimo + 1 == longitud;
}

std::optional<std::string> validador_reanudacion(std::optional<std::string_view> etag,
                                                 std::optional<std::string_view> ultima_modificacion) {
    if (etag) {
        // A weak tag starts with W, fails the opening-quote test and leaves the choice to the date
        // below.
        const auto e = recortar(*etag);
        // A strong entity tag is a quoted string; "W/" marks a weak one.
        if (e.size() >= 2 && e.front() == '"' && e.back() == '"') return std::string(e);
    }
    if (ultima_modificacion) {
        const auto f = recortar(*ultima_modificacion);
        if (!f.empty()) return std::string(f);
    }
    return std::nullopt;
}

std::optional<std::chrono::milliseconds> analizar_retry_after(std::string_view valor,
                                                             std::chrono::system_clock::time_point ahora) {
    using namespace std::chrono;
    valor = recortar(valor);
    if (valor.empty()) return std::nullopt;
    // Capping while still in seconds keeps a huge number from overflowing the conversion to
    // milliseconds; "120" gives 30000 ms.
    if (const auto s = numero(valor)) return duration_cast<milliseconds>(seconds(std::min<std::uint64_t>(*s, TOPE_RETRY_AFTER.count())));
    // curl_getdate needs a terminated string, which a string_view does not promise.
    const std::string texto(valor);
    const time_t fecha = curl_getdate(texto.c_str(), nullptr);
    if (fecha == static_cast<time_t>(-1)) return std::nullopt;
    const auto cuando = system_clock::from_time_t(fecha);
    if (cuando <= ahora) return milliseconds(0);
    return std::min(duration_cast<milliseconds>(cuando - ahora), duration_cast<milliseconds>(TOPE_RETRY_AFTER));
}

std::chrono::milliseconds espera_reintento(int fallos, double azar, std::optional<std::chrono::milliseconds> retry_after) {
    using namespace std::chrono;
    if (retry_after) return std::min(*retry_after, duration_cast<milliseconds>(TOPE_RETRY_AFTER));
    // Keeps the shift below between 0 and 3. A third failure has a base of 4000 ms, which azar
    // moves from 3200 (at 0) to 4800 (at 1).
    const int n = std::clamp(fallos, 1, INTENTOS_DESCARGA - 1);
    const double base = 1000.0 * static_cast<double>(1 << (n - 1));
    const double factor = 0.8 + 0.4 * std::clamp(azar, 0.0, 1.0);
    return milliseconds(static_cast<std::int64_t>(std::llround(base * factor)));
}

std::string texto_reintento(std::chrono::milliseconds restante, int intento) {
    // A rest of zero or less is lifted to 1 ms and so shows as 1 s; 1500 ms shows as 2 s.
    const std::int64_t ms = std::max<std::int64_t>(restante.count(), 1);
    const std::int64_t s = (ms + 999) / 1000;
    return "Reintentando en " + std::to_string(s) + " s (" + std::to_string(intento) + " de " +
           std::to_string(INTENTOS_DESCARGA) + ")";
}

void VelocidadSuavizada::muestra(std::uint64_t llegados, std::chrono::steady_clock::time_point cuando) {
    if (!anterior_) {
        anterior_ = cuando;
        llegados_ = llegados;
        return;
    }
    const double dt = std::chrono::duration<double>(cuando - *anterior_).count();
    // Returns without moving the baseline, so these bytes still count in the next interval.
    if (dt <= 0) return;
    // A count that fell gives 0 here, where a plain unsigned subtraction would wrap.
    const double instantanea = static_cast<double>(llegados - std::min(llegados, llegados_)) / dt;
    // The first interval is all there is to go on; afterwards each one weighs by its length.
    if (primera_) {
        velocidad_ = instantanea;
        primera_ = false;
    } else {
        // With the default 2500 ms, an interval of 250 ms weighs about 0.095 and one of 2500 ms
        // about 0.63.
        const double alfa = 1.0 - std::exp(-dt / std::chrono::duration<double>(constante_).count());
        velocidad_ += alfa * (instantanea - velocidad_);
    }
    anterior_ = cuando;
    llegados_ = llegados;
}

std::int64_t segundos_restantes(std::uint64_t recibidos, std::uint64_t total, double bytes_por_segundo) {
    if (total == 0) return -1;
    // Has to come before the subtraction below, which would wrap once recibidos passed total.
    if (recibidos >= total) return 0;
    if (!(bytes_por_segundo > 0)) return -1;
    return static_cast<std::int64_t>(std::ceil(static_cast<double>(total - recibidos) / bytes_por_segundo));
}

}  // namespace zenth::web
