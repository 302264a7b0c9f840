// Authenticity of a downloaded launcher: an Ed25519 signature over the exact bytes, checked
// against the public key of the deployment settings.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zenth::actualizacion {

// Standard base64 (RFC 4648 alphabet, "=" padding required to a multiple of four). ASCII white
// space anywhere is ignored, so wrapped output of common tools is accepted. No value for anything
// else.
std::optional<std::string> decodificar_base64(std::string_view texto);

struct ComprobacionFirma {
    bool valida = false;
    std::string error;  // why it is not valid; empty when valid
};

// firma_base64: base64 of the 64-byte signature; clave_base64: base64 of the raw 32-byte public
// key. Never throws.
ComprobacionFirma verificar_firma_ed25519(std::string_view datos, std::string_view firma_base64,
                                          std::string_view clave_base64);

}  // namespace zenth::actualizacion
