// The pre-launch scan's own pieces. The steps that need the LauncherAPI object (verification,
// settings, page calls) are in api/escaneo.cpp; the folder work is here, testable on its own.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "launcher/anticheat/politica.h"

namespace zenth::anticheat {

// --- what the page is told ------------------------------------------------------------------
inline constexpr std::string_view TITULO_ERROR_RED = "Error de Red";
inline constexpr std::string_view MENSAJE_ERROR_RED = "No se pudo conectar con el servidor de seguridad.";
inline constexpr std::string_view TITULO_ERROR_INTEGRIDAD = "Error de Integridad";
inline constexpr std::string_view MENSAJE_FALTANTES =
    "Faltan archivos esenciales o de seguridad en el directorio de juego.";
inline constexpr std::string_view MENSAJE_MODIFICADOS =
    "Se han detectado modificaciones no autorizadas en los archivos del juego.";
inline constexpr std::string_view TITULO_MODIFICACION = "Modificación Detectada";
inline constexpr std::string_view MENSAJE_COMPLEMENTOS = "Se detectaron complementos no autorizados en la carpeta.";
inline constexpr std::string_view TITULO_ACCESO_DENEGADO = "Acceso Denegado";
inline constexpr std::string_view PREFIJO_ERROR_HILO = "[ERROR EN HILO DE ESCANEO] ";
inline constexpr std::string_view PREFIJO_PROGRESO = "Verificando: ";

// Progress goes to the page at every fifth entry and at the last.
constexpr bool toca_progreso(std::size_t i, std::size_t total) { return i % 5 == 0 || i == total; }

// Makes sure the monitor will find the decoy in the folder's root (senuelo_presente): when it would
// not, the decoy is written, replacing a link of that name that leads nowhere; anything that counts
// as present is left untouched, a folder included. Returns a description of the failure, or
// nothing.
std::optional<std::string> asegurar_senuelo(const std::filesystem::path& carpeta_juego);

enum class ResultadoPasadaHash {
    completa,    // every entry intact
    faltante,    // the first entry that failed is missing
    modificada,  // the first entry that failed is modified or unreadable
    abandonada,  // `seguir` said no
};

struct ObservadorPasadaHash {
    // (percentage, "Verificando: " + key, i, total) at the entries that report progress.
    std::function<void(int, const std::string&, std::size_t, std::size_t)> progreso;
    // Asked before each entry; false abandons the pass (a newer scan has replaced this one).
    std::function<bool()> seguir;
};

// The scan's hash pass over the lower-cased map, in map order: progress, the pause, then the
// entry's check (comprobar_entrada), stopping at the first entry that fails. The total is the
// number of entries, or 1 for an empty map.
ResultadoPasadaHash pasada_hash_escaneo(const std::filesystem::path& carpeta_juego, const MapaWhitelist& whitelist,
                                        std::chrono::milliseconds pausa, const ObservadorPasadaHash& observador);

}  // namespace zenth::anticheat
