// Player verification: the device identifier and the reading of the verification answer.
// LauncherAPI's verificar_jugador_registrado / verificar_y_jugar (api/verificacion.cpp) put these together.
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "launcher/platform/comando.h"
#include "launcher/web/cliente_web.h"

namespace zenth::web {

inline constexpr const char* HWID_DESCONOCIDO = "hwid_desconocido";
inline constexpr std::chrono::milliseconds LIMITE_COMANDO_HWID{10000};

inline constexpr const char* MENSAJE_SIN_MENSAJE = "Error desconocido";
inline constexpr const char* MENSAJE_ERROR_CONEXION = "Error de conexión con el servidor web del proyecto.";
inline constexpr const char* MENSAJE_VERIFICADO = "Jugador verificado con éxito";
inline constexpr const char* PREFIJO_ERROR_CONEXION = "[ERROR API] No se pudo conectar con el servidor web: ";

// The identifier from the command's run: the second LF-separated piece of its output (strict
// UTF-8), trimmed of white space, as SHA-256 in lower-case hex. A command that did not start, was
// killed, ended with a non-zero code, printed invalid UTF-8 or no line feed at all gives
// HWID_DESCONOCIDO.
std::string hwid_de_salida(const plataforma::SalidaComando& salida);

// Runs the command (empty: the platform's own way to the machine UUID, consultar_uuid_maquina)
// within the bound and reads its output.
// Computed afresh on every call.
std::string obtener_hwid_dispositivo(const std::vector<std::string>& comando,
                                     std::chrono::milliseconds limite = LIMITE_COMANDO_HWID);
std::string obtener_hwid_dispositivo();

// The verification pair from the request's result: the truth of `success` and the text of
// `message` ("Error desconocido" when absent; a `message` that is not a JSON text is given as its
// JSON text). A failed request prints "[ERROR API] No se pudo conectar con el servidor web: " and
// its description, and gives false with "Error de conexión con el servidor web del proyecto.".
std::pair<bool, std::string> leer_verificacion(const Resultado<nlohmann::json>& respuesta);

}  // namespace zenth::web
