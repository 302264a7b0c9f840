// Showing a web address to the player in the system's default browser, outside the launcher.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace zenth::plataforma {

// True for an absolute http:// or https:// address with a host, nothing else: the system would
// hand any other scheme (file:, a registered protocol, a program's path) to whatever program
// claims it. No spaces, control characters or quotes anywhere.
bool es_direccion_web(const std::string& direccion);

// Opens the address in the default browser and returns without waiting for it. nullopt when the
// browser was asked; otherwise why not (an address es_direccion_web refuses is never passed on).
// Any thread.
std::optional<std::string> abrir_en_navegador(const std::string& direccion);

// Tests take the browser's place: while set, abrir_en_navegador hands every address it would open
// to this function instead of the system. An empty function puts the system back.
using AbridorNavegador = std::function<std::optional<std::string>(const std::string& direccion)>;
void sustituir_navegador(AbridorNavegador abridor);

namespace detalle {
// The system's own opener, for an address already checked (posix/ and win32/ navegador.cpp).
std::optional<std::string> abrir_en_navegador_del_sistema(const std::string& direccion);
}  // namespace detalle

}  // namespace zenth::plataforma
