/*
 * Decodes base64 and verifies an Ed25519 signature with OpenSSL. Key and signature arrive as
 * base64 text and must decode to their exact raw sizes before OpenSSL sees them. Each failure
 * returns its own message, and the result is valid only at the very end.
 */
#include "launcher/update/firma.h"

#include <memory>

#include <openssl/evp.h>

namespace zenth::actualizacion {
namespace {

// Gives 0 to 63, or -1 for a character outside the alphabet; "=" is also -1 here, so the decoder
// handles it before calling.
int valor_base64(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

bool es_blanco_ascii(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// As base64 these are 44 characters with one "=" for the key, and 88 with two for the signature.
constexpr size_t BYTES_CLAVE = 32;
constexpr size_t BYTES_FIRMA = 64;

}  // namespace

std::optional<std::string> decodificar_base64(std::string_view texto) {
    std::string limpio;
    limpio.reserve(texto.size());
    for (char c : texto)
        if (!es_blanco_ascii(c)) limpio += c;
    // Counted after white space is dropped, so line breaks do not matter. An empty text passes and
    // decodes to an empty string.
    if (limpio.size() % 4 != 0) return std::nullopt;

    std::string salida;
    salida.reserve(limpio.size() / 4 * 3);
    for (size_t i = 0; i < limpio.size(); i += 4) {
        const bool ultimo = i + 4 == limpio.size();
        int v[4];
        int relleno = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = limpio[i + k];
            if (c == '=') {
                // Padding only at the end of the last group, at most two.
                if (!ultimo || k < 2) return std::nullopt;
                ++relleno;
                v[k] = 0;
                continue;
            }
            // No data may follow padding within the group: "AB=C" is refused here.
            if (relleno > 0) return std::nullopt;
            v[k] = valor_base64(c);
            if (v[k] < 0) return std::nullopt;
        }
        // Four 6-bit values make 24 bits, cut into three bytes: "TWFu" is 19, 22, 5, 46, giving 4D
        // 61 6E, "Man".
        const unsigned grupo = (unsigned(v[0]) << 18) | (unsigned(v[1]) << 12) |
                               (unsigned(v[2]) << 6) | unsigned(v[3]);
        salida += static_cast<char>((grupo >> 16) & 0xFF);
        // Each "=" drops one byte from the end: "TQ==" yields only 4D.
        if (relleno < 2) salida += static_cast<char>((grupo >> 8) & 0xFF);
        if (relleno < 1) salida += static_cast<char>(grupo & 0xFF);
    }
    return salida;
}

ComprobacionFirma verificar_firma_ed25519(std::string_view datos, std::string_view firma_base64,
                                          std::string_view clave_base64) {
    // The key is examined first, so a bad setting is reported as such even when the signature is
    // malformed too.
    const auto clave = decodificar_base64(clave_base64);
    if (!clave || clave->size() != BYTES_CLAVE)
        return {false, "La clave pública de actualización configurada no es válida."};
    const auto firma = decodificar_base64(firma_base64);
    if (!firma || firma->size() != BYTES_FIRMA)
        return {false, "La firma de la actualización no tiene un formato válido."};

    // The unique_ptr frees the key on every return below.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char*>(clave->data()),
                                    clave->size()),
        &EVP_PKEY_free);
    if (!pkey) return {false, "La clave pública de actualización configurada no es válida."};
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // The digest argument must be null, because Ed25519 does its own hashing.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        return {false, "No se pudo preparar la verificación de la firma de la actualización."};
    // Ed25519 signs the message in one pass; EVP_DigestVerify is its one-shot form.
    const int r = EVP_DigestVerify(
        ctx.get(), reinterpret_cast<const unsigned char*>(firma->data()), firma->size(),
        reinterpret_cast<const unsigned char*>(datos.data()), datos.size());
    // OpenSSL may return 0 or a negative value on failure, so only exactly 1 is accepted.
    if (r != 1) return {false, "La firma de la actualización no es válida."};
    return {true, {}};
}

}  // namespace zenth::actualizacion
