// Values of the current user's settings registry (HKEY_CURRENT_USER on Windows).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zenth::plataforma {

// Creates or opens the key `clave` (a path below the current user's root, "\" separated) and sets
// its text value `nombre` to `valor`; the key's other values are left alone. nullopt on success,
// otherwise the error text.
std::optional<std::string> escribir_texto_registro_usuario(std::string_view clave, std::string_view nombre,
                                                           std::string_view valor);

}  // namespace zenth::plataforma
