/*
 * Creates Ed25519 key pairs, signs files and checks signatures, using OpenSSL for keys and signing
 * and the launcher's own code for verification. Keys travel as unencrypted PEM when private and as
 * base64 of the raw 32 bytes when public; signatures are base64 text in a file beside the signed
 * one. Both signing and deriving a public key go through the same PEM reader, which accepts only
 * private Ed25519 keys. Failures come back as Error values carrying the exit code and a message
 * for the administrator.
 */
#include "tools/zenth_admin/firmas.h"

#include <fstream>
#include <memory>
#include <system_error>

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "launcher/platform/archivo_privado.h"
#include "launcher/platform/escritura_atomica.h"
#include "launcher/base/texto.h"
#include "launcher/update/firma.h"
#include "launcher/web/cliente_web.h"

namespace zenth::admin {
namespace {

namespace fs = std::filesystem;

// OpenSSL objects are opaque and must go back to their own free function, not to `delete`. These
// deleters let unique_ptr do so on every early return.
struct LiberarClave {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct LiberarBio {
    void operator()(BIO* b) const { BIO_free(b); }
};
struct LiberarContexto {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using Clave = std::unique_ptr<EVP_PKEY, LiberarClave>;
using Bio = std::unique_ptr<BIO, LiberarBio>;

constexpr std::size_t BYTES_CLAVE_PUBLICA = 32;
// A PEM key is a few hundred bytes; anything far larger is no key file.
constexpr std::uintmax_t LIMITE_ARCHIVO_CLAVE = 64 * 1024;

// Base64 turns each 3 bytes, or the rest of them, into 4 characters: a 32-byte key gives 4 * 11 =
// 44 and a 64-byte signature 4 * 22 = 88. EVP_EncodeBlock also writes a closing null, which falls
// on the string's own terminator, and returns the length without it.
std::string base64(std::string_view bytes) {
    std::string salida(4 * ((bytes.size() + 2) / 3), '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(salida.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<int>(bytes.size()));
    salida.resize(static_cast<std::size_t>(n));
    return salida;
}

// The BIO reads straight from the caller's memory without copying it, so `texto` must outlive it.
Bio bio_de(std::string_view texto) {
    return Bio(BIO_new_mem_buf(texto.data(), static_cast<int>(texto.size())));
}

// Refuses to ask for a passphrase: the tool never prompts.
int sin_contrasena(char*, int, int, void*) {
    // A negative length makes the PEM read fail. Passing no callback at all would bring in
    // OpenSSL's default one, which asks on the terminal.
    return -1;
}

Resultado<std::string> publica_base64(EVP_PKEY* clave) {
    unsigned char crudo[BYTES_CLAVE_PUBLICA];
    std::size_t n = sizeof crudo;
    // `n` goes in as the room available and comes back as the bytes written, so the comparison
    // also refuses a key of another length.
    if (EVP_PKEY_get_raw_public_key(clave, crudo, &n) != 1 || n != BYTES_CLAVE_PUBLICA)
        return Error{SALIDA_ENTRADA, "no se pudo obtener la clave pública"};
    return base64(std::string_view(reinterpret_cast<const char*>(crudo), n));
}

// The private Ed25519 key of a PEM text, or an error that says what the text is instead.
Resultado<Clave> clave_privada_de_pem(std::string_view pem) {
    ERR_clear_error();
    auto bio = bio_de(pem);
    Clave clave(PEM_read_bio_PrivateKey(bio.get(), nullptr, sin_contrasena, nullptr));
    if (!clave) {
        ERR_clear_error();
        // The word appears both in the PKCS#8 heading of an encrypted key and in the Proc-Type
        // line of the older PEM format, so one search covers the two.
        const bool cifrada = pem.find("ENCRYPTED") != std::string_view::npos;
        // A fresh BIO is needed because the first attempt has already consumed the other one. This
        // second parse only serves to choose a more helpful error.
        auto bio_publica = bio_de(pem);
        Clave publica(PEM_read_bio_PUBKEY(bio_publica.get(), nullptr, nullptr, nullptr));
        ERR_clear_error();
        if (publica)
            return Error{
                SALIDA_ENTRADA,
                "el archivo tiene una clave pública; para firmar hace falta la clave privada"};
        if (cifrada)
            return Error{SALIDA_ENTRADA,
                         "la clave privada está cifrada con contraseña; zenth-admin usa claves sin "
                         "cifrar (guárdela fuera del servidor web)"};
        return Error{SALIDA_ENTRADA, "el archivo no contiene una clave privada PEM"};
    }
    // A private key of another kind, such as RSA, parses without trouble and is turned away only
    // here.
    if (EVP_PKEY_get_id(clave.get()) != EVP_PKEY_ED25519) {
        const char* tipo = EVP_PKEY_get0_type_name(clave.get());
        return Error{SALIDA_ENTRADA,
                     std::string("la clave es de tipo ") + (tipo ? tipo : "desconocido") +
                         "; el launcher solo acepta firmas Ed25519 (zenth-admin claves)"};
    }
    return clave;
}

}  // namespace

// Returns the whole file or an error, never a truncated content. A file of exactly `limite` bytes
// is accepted.
Resultado<std::string> leer_archivo_entero(const fs::path& ruta, std::uintmax_t limite) {
    std::error_code ec;
    const std::string nombre = texto_de_ruta(ruta);
    if (!fs::exists(ruta, ec)) return Error{SALIDA_ENTRADA, "no existe: " + nombre};
    if (!fs::is_regular_file(ruta, ec)) return Error{SALIDA_ENTRADA, "no es un archivo: " + nombre};
    const auto tamano = fs::file_size(ruta, ec);
    // An early refusal that avoids reading a huge file. When the size cannot be obtained, the
    // check inside the loop does the work.
    if (!ec && tamano > limite)
        return Error{SALIDA_ENTRADA, nombre + " ocupa " + std::to_string(tamano) +
                                         " bytes, más que el límite de " + std::to_string(limite)};
    std::ifstream entrada(ruta, std::ios::binary);
    if (!entrada) return Error{SALIDA_ENTRADA, "no se puede leer: " + nombre};
    std::string contenido;
    if (!ec) contenido.reserve(tamano);
    char buf[65536];
    // The last block is usually short: read() then reports failure, but gcount() still holds the
    // bytes obtained. A file of 70000 bytes gives 65536, then 4464, then 0, which ends the loop.
    while (entrada.read(buf, sizeof buf) || entrada.gcount() > 0) {
        contenido.append(buf, static_cast<std::size_t>(entrada.gcount()));
        // Checked again while reading, because the file may grow after its size was taken.
        if (contenido.size() > limite)
            return Error{SALIDA_ENTRADA, nombre + " supera el límite de tamaño"};
    }
    // Reaching the end also sets the fail state, so only bad() tells a real read error from a
    // normal finish.
    if (entrada.bad()) return Error{SALIDA_ENTRADA, "no se puede leer: " + nombre};
    return contenido;
}

Resultado<ParClaves> generar_par_ed25519() {
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
        EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), &EVP_PKEY_CTX_free);
    EVP_PKEY* cruda = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &cruda) != 1)
        return Error{SALIDA_ENTRADA, "OpenSSL no pudo generar la clave Ed25519"};
    // Takes ownership at once, so the returns below free the key.
    Clave clave(cruda);
    Bio bio(BIO_new(BIO_s_mem()));
    // The null cipher writes the key without encryption, which is the only form
    // clave_privada_de_pem can read back.
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), clave.get(), nullptr, nullptr, 0, nullptr,
                                         nullptr) != 1)
        return Error{SALIDA_ENTRADA, "OpenSSL no pudo escribir la clave en PEM"};
    char* datos = nullptr;
    // `datos` points into memory owned by the BIO, so the text is copied before `bio` goes out of
    // scope.
    const long n = BIO_get_mem_data(bio.get(), &datos);
    ParClaves par;
    par.pem_privada.assign(datos, static_cast<std::size_t>(n));
    auto publica = publica_base64(clave.get());
    if (!publica) return publica.error();
    par.publica_base64 = publica.valor();
    return par;
}

Resultado<std::string> crear_claves(const fs::path& destino) {
    std::error_code ec;
    // symlink_status looks at the link itself, so a symbolic link whose target is gone still
    // counts as existing.
    if (fs::exists(fs::symlink_status(destino, ec)))
        return Error{SALIDA_ENTRADA, "ya existe " + texto_de_ruta(destino) +
                                         "; zenth-admin nunca sobrescribe una clave"};
    fs::path publica = destino;
    // Appended to the full name rather than replacing its extension: "clave.pem" gives
    // "clave.pem.pub". Both names are checked before a key is generated, so a clash leaves nothing
    // written.
    publica += ".pub";
    if (fs::exists(fs::symlink_status(publica, ec)))
        return Error{SALIDA_ENTRADA, "ya existe " + texto_de_ruta(publica) +
                                         "; zenth-admin nunca sobrescribe una clave"};
    auto par = generar_par_ed25519();
    if (!par) return par.error();
    const auto error = plataforma::crear_archivo_privado(destino, par.valor().pem_privada);
    // Wiped before the result is examined, so the private text is cleared from this buffer on
    // success and failure alike.
    OPENSSL_cleanse(par.valor().pem_privada.data(), par.valor().pem_privada.size());
    if (error)
        return Error{SALIDA_ENTRADA, "no se pudo crear " + texto_de_ruta(destino) + ": " + *error};
    if (const auto e =
            plataforma::escribir_archivo_atomico(publica, par.valor().publica_base64 + "\n"))
        return Error{SALIDA_ENTRADA, "no se pudo escribir " + texto_de_ruta(publica) + ": " + *e};
    return par.valor().publica_base64;
}

// Returns the 64-byte signature as 88 base64 characters. The digest argument of EVP_DigestSignInit
// is null because Ed25519 does its own hashing and OpenSSL accepts no other digest with it.
Resultado<std::string> firmar_base64(std::string_view datos, std::string_view pem_privada) {
    auto clave = clave_privada_de_pem(pem_privada);
    if (!clave) return clave.error();
    std::unique_ptr<EVP_MD_CTX, LiberarContexto> ctx(EVP_MD_CTX_new());
    unsigned char firma[64];
    std::size_t n = sizeof firma;
    // Ed25519 signs the whole message in one pass, as the launcher verifies it.
    if (!ctx ||
        EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, clave.valor().get()) != 1 ||
        EVP_DigestSign(ctx.get(), firma, &n, reinterpret_cast<const unsigned char*>(datos.data()),
                       datos.size()) != 1)
        return Error{SALIDA_ENTRADA, "OpenSSL no pudo firmar"};
    return base64(std::string_view(reinterpret_cast<const char*>(firma), n));
}

Resultado<std::string> clave_publica_de_pem(std::string_view pem_privada) {
    auto clave = clave_privada_de_pem(pem_privada);
    if (!clave) return clave.error();
    return publica_base64(clave.valor().get());
}

Resultado<fs::path> firmar_archivo(const fs::path& archivo, const fs::path& clave_privada) {
    auto pem = leer_archivo_entero(clave_privada, LIMITE_ARCHIVO_CLAVE);
    if (!pem) return pem.error();
    // The launcher holds a download in memory and refuses one over its limit: such a file could
    // never be installed, signed or not.
    auto datos = leer_archivo_entero(archivo, web::LIMITE_DESCARGA_LAUNCHER);
    if (!datos) {
        // This return comes before the common wipe below, so it needs its own.
        OPENSSL_cleanse(pem.valor().data(), pem.valor().size());
        return datos.error();
    }
    // Both calls need the PEM text, so their errors are examined only after it has been wiped;
    // returning between them would skip the wipe.
    auto firma = firmar_base64(datos.valor(), pem.valor());
    auto publica = clave_publica_de_pem(pem.valor());
    OPENSSL_cleanse(pem.valor().data(), pem.valor().size());
    if (!firma) return firma.error();
    if (!publica) return publica.error();
    // Checked with the launcher's own verification before anything is written.
    const auto comprobacion =
        actualizacion::verificar_firma_ed25519(datos.valor(), firma.valor(), publica.valor());
    if (!comprobacion.valida)
        return Error{SALIDA_ENTRADA, "la firma recién hecha no se verifica: " + comprobacion.error};
    fs::path destino = archivo;
    destino += ".sig";
    if (const auto e = plataforma::escribir_archivo_atomico(destino, firma.valor()))
        return Error{SALIDA_ENTRADA, "no se pudo escribir " + texto_de_ruta(destino) + ": " + *e};
    return destino;
}

Resultado<std::string> verificar_archivo(const fs::path& archivo,
                                         std::string_view clave_publica_base64,
                                         const fs::path& firma) {
    // The key is checked before any file is opened, so a mistyped argument is reported as such and
    // not as a signature that fails.
    const auto clave = actualizacion::decodificar_base64(clave_publica_base64);
    if (!clave || clave->size() != BYTES_CLAVE_PUBLICA)
        return Error{SALIDA_ENTRADA,
                     "--clave-publica no es el base64 de una clave Ed25519 de 32 bytes"};
    fs::path ruta_firma = firma;
    // An empty path selects the name firmar_archivo writes: "setup.exe" is checked against
    // "setup.exe.sig".
    if (ruta_firma.empty()) {
        ruta_firma = archivo;
        ruta_firma += ".sig";
    }
    auto datos = leer_archivo_entero(archivo, web::LIMITE_DESCARGA_LAUNCHER);
    if (!datos) return datos.error();
    auto texto_firma = leer_archivo_entero(ruta_firma, 64 * 1024);
    if (!texto_firma) return texto_firma.error();
    const auto r = actualizacion::verificar_firma_ed25519(datos.valor(), texto_firma.valor(),
                                                          clave_publica_base64);
    // The one failure here with SALIDA_NO_PASA: the inputs were readable but the signature was not
    // accepted. On success the path of the signature used is returned, which matters when it was
    // chosen above.
    if (!r.valida) return Error{SALIDA_NO_PASA, r.error};
    return texto_de_ruta(ruta_firma);
}

}  // namespace zenth::admin
