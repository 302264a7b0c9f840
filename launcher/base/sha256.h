// SHA-256 through OpenSSL's EVP interface, as the 64 lower-case hex digits every digest of the
// launcher is written and compared in.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace zenth {

// A digest fed piece by piece, for data that is streamed (a file read block by block).
class Sha256 {
public:
    Sha256();

    // False once anything has failed; the digest is then lost.
    bool anadir(const void* datos, std::size_t n);
    // The hex digest of everything added; nullopt when OpenSSL failed at any step. Call once.
    std::optional<std::string> terminar();

private:
    struct Liberar {
        void operator()(evp_md_ctx_st* ctx) const;
    };
    std::unique_ptr<evp_md_ctx_st, Liberar> ctx_;
    bool valido_ = false;
};

// The hex digest of bytes held in memory; nullopt when OpenSSL fails.
std::optional<std::string> sha256_hex(std::string_view datos);

}  // namespace zenth
