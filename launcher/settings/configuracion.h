// The settings file, the legacy settings file and the game folder, as pure functions: bytes in,
// values out. api/configuracion.cpp does the file access and holds the locks.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "launcher/platform/rutas.h"

namespace zenth::configuracion {

inline constexpr const char* NOMBRE_POR_DEFECTO = "Jugador";
inline constexpr const char* TITULO_SELECTOR = "Selecciona la carpeta raíz de GTA San Andreas";
inline constexpr const char* MENSAJE_FALTAN_EJECUTABLES =
    "⚠️ La carpeta seleccionada debe contener AMBOS archivos obligatorios juntos: 'gta_sa.exe' y "
    "'samp.exe'.";
inline constexpr const char* MENSAJE_CANCELADA = "Selección cancelada";

// A JSON string literal, quotes included, in pure ASCII: \" \\ \b \f \n \r \t, \u00xx (lower case)
// for the other controls and U+007F, \uxxxx for everything above U+007F, a surrogate pair above
// U+FFFF. The slash stays as it is. A byte that is not valid UTF-8 is written as \ufffd.
std::string cadena_json_ascii(std::string_view texto);

// The exact bytes of "launcher-config.json": four lines joined by CR LF, nothing after the "}".
std::string serializar_configuracion(std::string_view player_name, std::string_view gta_path);

// What a readable settings file gives. A member that is absent or not a JSON text gives no value:
// the name then becomes "Jugador" and the path stays as it was.
struct ConfiguracionLeida {
    std::string player_name;
    std::optional<std::string> gta_path;
};

// nullopt when the bytes are not a settings file at all: a byte-order mark, invalid UTF-8, invalid
// JSON, or a top level that is not an object.
std::optional<ConfiguracionLeida> analizar_configuracion(std::string_view bytes);

// The "gta_path" member of the legacy file's text (already decoded to UTF-8), or empty when the
// text is not a JSON object or the member is absent or not a text.
std::string analizar_configuracion_legada(std::string_view texto);

// Normalises a chosen folder. Windows style: every "/" becomes "\", runs of separators collapse
// into one (a leading "\\" of a network path is kept), "." components are dropped, ".." removes the
// component before it (at a root it is dropped), a trailing separator is dropped except after a
// root ("C:\", "\"). POSIX style: the same with "/" as the only separator.
std::string normalizar_ruta(std::string_view ruta, plataforma::EstiloRuta estilo);

// A valid game folder: a non-empty path in which both gta_sa.exe and samp.exe exist (any kind of
// entry). Never throws.
bool es_carpeta_gta_valida(const std::string& ruta);

}  // namespace zenth::configuracion
