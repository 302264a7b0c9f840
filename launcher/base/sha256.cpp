/*
 * Computes SHA-256 digests either in one call or piece by piece, and writes both as hex. In the
 * streamed form valido_ carries the state from the constructor through anadir to terminar: the
 * first failure clears it, and later steps then leave OpenSSL alone.
 */
#include "launcher/base/sha256.h"

#include <openssl/evp.h>

namespace zenth {
namespace {

std::string hex(const unsigned char* bytes, unsigned int n) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * std::size_t{n});
    for (unsigned int i = 0; i < n; ++i) {
        // High half first, so the byte 0xA5 becomes "a5".
        out += HEX[bytes[i] >> 4];
        out += HEX[bytes[i] & 0x0F];
    }
    return out;
}

}  // namespace

void Sha256::Liberar::operator()(evp_md_ctx_st* ctx) const { EVP_MD_CTX_free(ctx); }

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
    valido_ = ctx_ && EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) == 1;
}

bool Sha256::anadir(const void* datos, std::size_t n) {
    // An empty piece changes nothing and skips OpenSSL, so datos may be null when n is 0.
    if (valido_ && n > 0) valido_ = EVP_DigestUpdate(ctx_.get(), datos, n) == 1;
    return valido_;
}

std::optional<std::string> Sha256::terminar() {
    if (!valido_) return std::nullopt;
    // Cleared before finalising because the context cannot take more data afterwards: a later
    // anadir returns false and a second terminar gives nullopt.
    valido_ = false;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int largo = 0;
    if (EVP_DigestFinal_ex(ctx_.get(), digest, &largo) != 1) return std::nullopt;
    return hex(digest, largo);
}

std::optional<std::string> sha256_hex(std::string_view datos) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int largo = 0;
    if (EVP_Digest(datos.data(), datos.size(), digest, &largo, EVP_sha256(), nullptr) != 1) return std::nullopt;
    return hex(digest, largo);
}

}  // namespace zenth
