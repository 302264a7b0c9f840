// Throw-away key material for the reference community service, made with the OpenSSL API at run
// time: a CA, server certificates signed by it, and an Ed25519 key that signs launcher downloads.
// Nothing here is fit for production; it exists so tests and the demo never need real secrets.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace zenth::referencia {

struct LiberarClave {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct LiberarCertificado {
    void operator()(X509* c) const { X509_free(c); }
};
using Clave = std::unique_ptr<EVP_PKEY, LiberarClave>;
using Certificado = std::unique_ptr<X509, LiberarCertificado>;

// A P-256 key.
Clave generar_clave_ec();

// A self-signed CA certificate, valid from an hour ago for `dias` days.
Certificado crear_ca(const std::string& nombre_comun, EVP_PKEY* clave, int dias = 30);

// A server certificate for the given subjectAltName entries ("IP:127.0.0.1", "DNS:localhost"),
// signed by the CA.
Certificado crear_certificado_servidor(const std::string& nombre_comun, const std::vector<std::string>& nombres_alternativos,
                                       EVP_PKEY* clave, X509* ca, EVP_PKEY* clave_ca, int dias = 30);

std::string pem_de_certificado(X509* c);
// The private key, PEM and unencrypted (for a test server that reads it from a file).
std::string pem_de_clave(EVP_PKEY* k);

// An Ed25519 signing key.
class FirmanteEd25519 {
public:
    FirmanteEd25519();  // a fresh random key
    // base64 of the raw 32-byte public key (the launcher's CLAVE_PUBLICA_ACTUALIZACION).
    std::string clave_publica_base64() const;
    // The raw 64-byte signature of the bytes.
    std::string firmar(std::string_view datos) const;
    // base64 of firmar(datos): the body of a ".sig" file.
    std::string firmar_base64(std::string_view datos) const;

private:
    std::shared_ptr<EVP_PKEY> clave_;
};

std::string base64(std::string_view bytes);

// Lower-case hex SHA-256.
std::string sha256_hex(std::string_view datos);

}  // namespace zenth::referencia
