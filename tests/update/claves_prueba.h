// Throw-away Ed25519 keys for the update tests, made with OpenSSL like the real signing tool would.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include <openssl/evp.h>

namespace zenth::pruebas {

// Padded base64 without line breaks.
inline std::string base64(std::string_view bytes) {
    // Four characters for each started group of three bytes, plus the NUL that EVP_EncodeBlock
    // writes. A 32-byte key gives 4 * 11 + 1 = 45, and the resize below cuts it to 44.
    std::string salida(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(salida.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<int>(bytes.size()));
    salida.resize(static_cast<size_t>(n));
    return salida;
}

class ClavesEd25519 {
public:
    ClavesEd25519() {
        EVP_PKEY* k = nullptr;
        std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
            EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), &EVP_PKEY_CTX_free);
        // These calls return 1 on success. The key made in k belongs to the caller, so it is
        // handed to clave_ at once.
        if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &k) != 1)
            throw std::runtime_error("Ed25519 keygen failed");
        clave_.reset(k);
    }

    // base64 of the raw 32-byte public key, as the deployment setting holds it.
    std::string publica_base64() const {
        unsigned char raw[32];
        // Goes in as the buffer's capacity and comes back as the number of bytes written.
        size_t n = sizeof raw;
        if (EVP_PKEY_get_raw_public_key(clave_.get(), raw, &n) != 1) throw std::runtime_error("raw key");
        return base64(std::string_view(reinterpret_cast<char*>(raw), n));
    }

    // The raw 64-byte signature of the bytes.
    std::string firmar(std::string_view datos) const {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        unsigned char firma[64];
        size_t n = sizeof firma;
        // Ed25519 hashes the message itself, so the digest argument must be null and the whole
        // message goes through the one-shot EVP_DigestSign; OpenSSL offers no update and final
        // steps for it.
        if (EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, clave_.get()) != 1 ||
            EVP_DigestSign(ctx.get(), firma, &n, reinterpret_cast<const unsigned char*>(datos.data()),
                           datos.size()) != 1)
            throw std::runtime_error("Ed25519 sign failed");
        return std::string(reinterpret_cast<char*>(firma), n);
    }
    std::string firmar_base64(std::string_view datos) const { return base64(firmar(datos)); }

private:
    // The deleter is a function pointer, so it has to be given here even while the key is null. It
    // also makes the class movable but not copyable.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> clave_{nullptr, &EVP_PKEY_free};
};

}  // namespace zenth::pruebas
