// Signing launcher updates: the Ed25519 key pair, the ".sig" file and its check. The check is the
// launcher's own (actualizacion::verificar_firma_ed25519), so what `verificar` accepts is what the
// update accepts.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "tools/zenth_admin/resultado.h"

namespace zenth::admin {

struct ParClaves {
    std::string pem_privada;  // PKCS#8 PEM, not encrypted
    std::string
        publica_base64;  // base64 of the raw 32-byte public key: CLAVE_PUBLICA_ACTUALIZACION
};

Resultado<ParClaves> generar_par_ed25519();

// Writes the private key to `destino` with owner-only permissions from its creation, and the public
// key's base64 line to destino + ".pub". Never overwrites: an existing destination is an error.
// Returns the public key's base64.
Resultado<std::string> crear_claves(const std::filesystem::path& destino);

// base64 of the Ed25519 signature of the bytes, with the private key of a PEM text. Clear errors
// for a public key, an encrypted key, a key of another kind or a text that is no key.
Resultado<std::string> firmar_base64(std::string_view datos, std::string_view pem_privada);

// base64 public key of a PEM private key.
Resultado<std::string> clave_publica_de_pem(std::string_view pem_privada);

// Signs `archivo` and writes archivo + ".sig" (the base64 text, no line end), replacing an older
// one. Refuses a file the launcher would not download (over LIMITE_DESCARGA_LAUNCHER). Returns the
// path of the signature file.
Resultado<std::filesystem::path> firmar_archivo(const std::filesystem::path& archivo,
                                                const std::filesystem::path& clave_privada);

// Checks archivo against `firma` (default archivo + ".sig") with the launcher's verification.
// SALIDA_NO_PASA for a signature that does not match; SALIDA_ENTRADA for missing files or a
// malformed key.
Resultado<std::string> verificar_archivo(const std::filesystem::path& archivo,
                                         std::string_view clave_publica_base64,
                                         const std::filesystem::path& firma = {});

// Reads a whole file; an error names the file.
Resultado<std::string> leer_archivo_entero(const std::filesystem::path& ruta,
                                           std::uintmax_t limite);

}  // namespace zenth::admin
