#include "tools/servicio_referencia/cripto.h"

#include <stdexcept>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

namespace zenth::referencia {
namespace {

// The message carries only the label given here, not OpenSSL's own error queue.
void exigir(bool ok, const char* que) {
    if (!ok) throw std::runtime_error(std::string("OpenSSL: ") + que);
}

void nombre_comun(X509_NAME* nombre, const std::string& cn) {
    exigir(X509_NAME_add_entry_by_txt(nombre, "O", MBSTRING_UTF8,
                                      reinterpret_cast<const unsigned char*>("Zenth pruebas"), -1, -1, 0) == 1,
           "O");
    exigir(X509_NAME_add_entry_by_txt(nombre, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(cn.c_str()),
                                      -1, -1, 0) == 1,
           "CN");
}

void numero_serie_aleatorio(X509* c) {
    unsigned char bytes[16];
    exigir(RAND_bytes(bytes, sizeof bytes) == 1, "RAND_bytes");
    // Keeps the serial within 16 DER bytes: 0xFF becomes 0x7F, while a set top bit would need a
    // leading zero byte to stay positive.
    bytes[0] &= 0x7F;
    BIGNUM* bn = BN_bin2bn(bytes, sizeof bytes, nullptr);
    exigir(bn != nullptr, "BN_bin2bn");
    ASN1_INTEGER* serie = BN_to_ASN1_INTEGER(bn, nullptr);
    BN_free(bn);
    exigir(serie != nullptr, "serial");
    // The certificate stores a copy, so serie is still ours to free.
    X509_set_serialNumber(c, serie);
    ASN1_INTEGER_free(serie);
}

// The context supplies what some values are computed from: "hash" reads the public key of c,
// "keyid" the identifier of emisor. Both must already be in place.
void extension(X509* c, X509* emisor, int nid, const std::string& valor) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, emisor, c, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, valor.c_str());
    exigir(ext != nullptr, "X509V3_EXT_conf_nid");
    X509_add_ext(c, ext, -1);
    X509_EXTENSION_free(ext);
}

Certificado base(const std::string& cn, EVP_PKEY* clave, int dias) {
    Certificado c(X509_new());
    exigir(c != nullptr, "X509_new");
    // Versions count from zero: 2 means X.509 v3, which extensions require.
    X509_set_version(c.get(), 2);
    numero_serie_aleatorio(c.get());
    // Starting an hour ago tolerates a peer whose clock runs slightly behind.
    X509_gmtime_adj(X509_getm_notBefore(c.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(c.get()), static_cast<long>(dias) * 24 * 3600);
    exigir(X509_set_pubkey(c.get(), clave) == 1, "X509_set_pubkey");
    nombre_comun(X509_get_subject_name(c.get()), cn);
    return c;
}

}  // namespace

Clave generar_clave_ec() {
    Clave k(EVP_EC_gen("P-256"));
    exigir(k != nullptr, "EVP_EC_gen");
    return k;
}

Certificado crear_ca(const std::string& cn, EVP_PKEY* clave, int dias) {
    Certificado c = base(cn, clave, dias);
    X509_set_issuer_name(c.get(), X509_get_subject_name(c.get()));
    extension(c.get(), c.get(), NID_basic_constraints, "critical,CA:TRUE");
    extension(c.get(), c.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    // The server certificate's authority key identifier is copied from this one.
    extension(c.get(), c.get(), NID_subject_key_identifier, "hash");
    exigir(X509_sign(c.get(), clave, EVP_sha256()) > 0, "X509_sign");
    return c;
}

// The certificate carries clave, but clave_ca signs it, so clave_ca must be the key of ca. Entries
// of alternativos need their type prefix, as in "DNS:localhost".
Certificado crear_certificado_servidor(const std::string& cn, const std::vector<std::string>& alternativos,
                                       EVP_PKEY* clave, X509* ca, EVP_PKEY* clave_ca, int dias) {
    Certificado c = base(cn, clave, dias);
    X509_set_issuer_name(c.get(), X509_get_subject_name(ca));
    extension(c.get(), ca, NID_basic_constraints, "critical,CA:FALSE");
    extension(c.get(), ca, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    extension(c.get(), ca, NID_ext_key_usage, "serverAuth");
    std::string san;
    for (const auto& n : alternativos) san += (san.empty() ? "" : ",") + n;
    if (!san.empty()) extension(c.get(), ca, NID_subject_alt_name, san);
    extension(c.get(), ca, NID_authority_key_identifier, "keyid:always");
    exigir(X509_sign(c.get(), clave_ca, EVP_sha256()) > 0, "X509_sign");
    return c;
}

namespace {

template <class Escribir>
std::string pem(Escribir escribir) {
    BIO* bio = BIO_new(BIO_s_mem());
    exigir(bio != nullptr, "BIO_new");
    const bool ok = escribir(bio);
    char* datos = nullptr;
    const long n = BIO_get_mem_data(bio, &datos);
    std::string texto(datos, static_cast<size_t>(n));
    BIO_free(bio);
    exigir(ok, "PEM");
    return texto;
}

}  // namespace

std::string pem_de_certificado(X509* c) {
    return pem([c](BIO* bio) { return PEM_write_bio_X509(bio, c) == 1; });
}

std::string pem_de_clave(EVP_PKEY* k) {
    return pem([k](BIO* bio) { return PEM_write_bio_PrivateKey(bio, k, nullptr, nullptr, 0, nullptr, nullptr) == 1; });
}

FirmanteEd25519::FirmanteEd25519() {
    EVP_PKEY* k = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    exigir(k != nullptr, "Ed25519 keygen");
    clave_.reset(k, EVP_PKEY_free);
}

std::string FirmanteEd25519::clave_publica_base64() const {
    unsigned char pub[32];
    size_t n = sizeof pub;
    // These are the 32 raw key bytes, with no DER wrapping.
    exigir(EVP_PKEY_get_raw_public_key(clave_.get(), pub, &n) == 1 && n == 32, "raw public key");
    return base64(std::string_view(reinterpret_cast<const char*>(pub), n));
}

std::string FirmanteEd25519::firmar(std::string_view datos) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    exigir(ctx != nullptr, "EVP_MD_CTX_new");
    std::string firma(64, '\0');
    size_t n = firma.size();
    // Ed25519 does its own hashing, so the digest stays null and the whole message goes in one
    // call.
    const bool ok = EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, clave_.get()) == 1 &&
                    EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(firma.data()), &n,
                                   reinterpret_cast<const unsigned char*>(datos.data()), datos.size()) == 1;
    // Freed before the check so that a throw does not leak the context.
    EVP_MD_CTX_free(ctx);
    exigir(ok && n == 64, "Ed25519 sign");
    return firma;
}

std::string FirmanteEd25519::firmar_base64(std::string_view datos) const { return base64(firmar(datos)); }

std::string base64(std::string_view bytes) {
    // Four characters per started group of three bytes, plus the NUL EVP_EncodeBlock writes: 4
    // bytes need 8 + 1. The returned length excludes that NUL, and resize drops it.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

std::string sha256_hex(std::string_view datos) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    exigir(EVP_Digest(datos.data(), datos.size(), md, &n, EVP_sha256(), nullptr) == 1, "EVP_Digest");
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < n; ++i) {
        // High half first: 0xAF gives "af", and the 32-byte digest gives 64 characters.
        out += HEX[md[i] >> 4];
        out += HEX[md[i] & 0x0F];
    }
    return out;
}

}  // namespace zenth::referencia
