/*
 * Compares web addresses by plain text scanning, without a full URL parser. Ordinary addresses are
 * reduced to scheme and authority by origen_url, and es_del_origen then tests other addresses
 * against that prefix. data: addresses have no authority, so they go another way: their content is
 * normalised and compared whole. Letter case is folded for ASCII only, whatever the locale.
 */
#include "launcher/base/origen.h"

#include <algorithm>

namespace zenth {

std::string origen_url(std::string_view url) {
    const auto esquema = url.find("://");
    // A URL without "://", or with nothing before it, has no origin here; the empty result then
    // matches nothing in es_del_origen.
    if (esquema == std::string_view::npos || esquema == 0) return {};
    const auto inicio = esquema + 3;
    auto fin = url.find_first_of("/?#", inicio);
    if (fin == std::string_view::npos) fin = url.size();
    std::string_view autoridad = url.substr(inicio, fin - inicio);
    if (const auto arroba = autoridad.rfind('@'); arroba != std::string_view::npos)
        autoridad.remove_prefix(arroba + 1);
    if (autoridad.empty()) return {};
    std::string origen = std::string(url.substr(0, esquema)) + "://" + std::string(autoridad);
    std::transform(origen.begin(), origen.end(), origen.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return origen;
}

bool es_del_origen(std::string_view uri, std::string_view origen) {
    if (origen.empty() || uri.size() < origen.size()) return false;
    const auto minuscula = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    const bool igual = std::equal(origen.begin(), origen.end(), uri.begin(), [&](unsigned char a, unsigned char b) {
        return minuscula(a) == minuscula(b);
    });
    if (!igual) return false;
    // The size test must come first, since it keeps the index in the other tests inside uri.
    return uri.size() == origen.size() || uri[origen.size()] == '/' || uri[origen.size()] == '?' ||
           uri[origen.size()] == '#';
}

bool es_direccion_de_datos(std::string_view uri) {
    constexpr std::string_view esquema = "data:";
    if (uri.size() < esquema.size()) return false;
    return std::equal(esquema.begin(), esquema.end(), uri.begin(), [](char a, unsigned char b) {
        return a == static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b);
    });
}

namespace {

int valor_hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // -1 lies outside 0..15, so the caller can tell a bad digit from a zero.
    return -1;
}

// The content after "data:", every escape decoded and what a URL parser drops left out.
std::string contenido_de_datos(std::string_view uri) {
    std::string c;
    // Starts at 5, the length of "data:", so the caller must have checked the prefix.
    for (size_t i = 5; i < uri.size(); ++i) {
        const char x = uri[i];
        if (x == '\t' || x == '\r' || x == '\n') continue;
        // Both digits must exist: a '%' with fewer than two characters after it stays literal.
        // Decoding happens once, so "%2541" gives "%41" and not "A".
        if (x == '%' && i + 2 < uri.size()) {
            const int alto = valor_hex(uri[i + 1]), bajo = valor_hex(uri[i + 2]);
            if (alto >= 0 && bajo >= 0) {
                c.push_back(static_cast<char>(alto * 16 + bajo));
                i += 2;
                continue;
            }
        }
        c.push_back(x);
    }
    return c;
}

}  // namespace

bool misma_direccion_de_datos(std::string_view a, std::string_view b) {
    // The prefix checks run before the decoding, which relies on them.
    return es_direccion_de_datos(a) && es_direccion_de_datos(b) && contenido_de_datos(a) == contenido_de_datos(b);
}

}  // namespace zenth
