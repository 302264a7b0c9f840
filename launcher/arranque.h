// Start-up: from the executable's folder to the window's event loop.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "launcher/constantes.h"
#include "launcher/platform/ventana_nativa.h"

namespace zenth {

inline constexpr const char* RUTA_PAGINA = "/UI/index.html";
// Readiness wait: each probe gives up after TIEMPO_POR_SONDEO; after a failed one the wait pauses
// PAUSA_TRAS_FALLO. Only pauses count towards LIMITE_ESPERA, so at most 25 probes are made.
inline constexpr std::chrono::milliseconds TIEMPO_POR_SONDEO{300};
inline constexpr std::chrono::milliseconds PAUSA_TRAS_FALLO{200};
inline constexpr std::chrono::milliseconds LIMITE_ESPERA{5000};

// "http://127.0.0.1:<puerto>/UI/index.html": the address both the probe and the window use.
std::string direccion_pagina(int puerto = PORT);

struct ResultadoEspera {
    int sondeos = 0;
    bool lista = false;  // a probe succeeded
};

// The readiness wait: probes until one succeeds or the counted pauses reach LIMITE_ESPERA. The
// count is kept in whole milliseconds, so it cannot drift into an extra probe.
ResultadoEspera esperar_servidor(const std::function<bool()>& sondear,
                                 const std::function<void(std::chrono::milliseconds)>& pausar);

// Hides "backup_original" when it is there. Never fails outward: when the system cannot hide
// folders at all it prints one "[INFO] " line. The facility is injectable for tests.
using Ocultador = std::function<std::optional<std::string>(const std::filesystem::path&)>;
void ocultar_carpeta_backup(const std::filesystem::path& ruta_carpeta, const Ocultador& ocultador = {});

// Tells the player why the launcher cannot open. A message box unless a test puts a recorder in
// its place.
using Avisador = std::function<void(const std::string& titulo, const std::string& texto)>;

// Tells the player that the page engine is missing or will not start: an "[ERROR] " console line
// with the text, and the text through `avisar`.
void avisar_motor_no_disponible(const std::string& texto, const Avisador& avisar = {});

// Creates the main window, or returns nullptr when it cannot be had. When the page engine is
// missing or will not start, the player is told what is missing and where to get it, in an
// "[ERROR] " console line and through `avisar`; any other failure is only printed.
plataforma::VentanaNativa* crear_ventana_principal(plataforma::OpcionesVentana opciones,
                                                   const Avisador& avisar = {});

// The program's entry. Once the window has closed it stops the music and ends the process with code
// 0 without returning; it returns (1) when the window cannot be created, and ends the process with
// code 1, after telling the player, when the window closed itself because its engine was lost.
int arrancar_launcher();

}  // namespace zenth
