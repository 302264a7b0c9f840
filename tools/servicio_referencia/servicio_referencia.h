// Reference community web service: a small HTTPS server that stands in for the community's web
// site in tests and in the demo. A development tool; the launcher never links it.
//
// It listens on loopback (an ephemeral port unless told otherwise) with a throw-away CA and a
// server certificate for 127.0.0.1 / localhost, both generated when it starts. The launcher trusts
// it through the deployment setting CA_CERTIFICADOS = a file holding ca_pem().
//
// Requests it answers (anything else: 404 with a JSON body):
//   GET  /api/whitelist.php        the whitelist answer; by default {"success":true,"data":[]}.
//                                  establecer_whitelist(rows) gives {"success":true,"data":rows};
//                                  usar_carpeta_juego(folder) builds the rows from a folder
//                                  (relative paths, lower-case sha256) and serves its files.
//   POST /api/verificar.php        form body nombre=..&gpci=..; when a launcher key is set and the
//                                  X-Zenth-Launcher header differs: 403 {"success":false,
//                                  "message":"Acceso denegado"}; otherwise 200 with
//                                  {"success":true,"message":<registrado>} for a registered name
//                                  (exact match) and {"success":false,"message":<no_registrado>}
//                                  for any other.
//   GET  /launcher-version.json    the version answer; by default
//                                  {"version":"1.0.1","url":url_lanzador()}.
//   GET  /updates/<path>           a file: first the in-memory files (poner_archivo_actualizacion),
//                                  then the served folder; <path> is percent-decoded and may not
//                                  leave the folder. 404 when absent.
//   GET  RUTA_LANZADOR             the launcher download (establecer_lanzador), 404 until set;
//   GET  RUTA_LANZADOR + ".sig"    base64 of the Ed25519 signature of those bytes, made with this
//                                  service's key (clave_publica_base64()); establecer_firma_lanzador
//                                  replaces or removes it.
//
// Faults, on demand (inyectar_falla): any status, any body bytes (not JSON, a JSON array, invalid
// UTF-8...), a connection closed without an answer, an answer stalled before its status line, an answer stalled after N body bytes, a
// body cut after N bytes while announcing the full Content-Length, a body sent slowly. Certificates
// (usar_certificado): valid, for another host name (same trusted CA), or from a CA that is not
// ca_pem(). Each applies to the connections that start after the call.
//
// Every request is recorded (method, raw and decoded path, headers, body) before it is answered.
//
// The object is the guard: its destructor stops the server (detener()), releasing every stalled
// answer first. All methods are safe from any thread at any time. Failures to start throw
// std::runtime_error.
//
// Typical use in a test (see also tests/support/servicio_prueba.h, which adds the launcher side):
//     referencia::ServicioReferencia s;          // listening when the constructor returns
//     s.registrar_jugador("Ana");
//     s.inyectar_falla("/api/whitelist.php", {.estado = 403, .cuerpo = R"({"success":false})"});
//     ... launcher requests to s.url_base() ...
//     auto vistas = s.peticiones_a("/api/verificar.php");
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace zenth::referencia {

using json = nlohmann::json;

inline constexpr const char* RUTA_LANZADOR = "/descargas/zenth-launcher.exe";

enum class ModoCertificado {
    valido,           // for IP 127.0.0.1 and DNS localhost, signed by the CA of ca_pem()
    host_equivocado,  // for DNS otro-host.invalid only, signed by the same trusted CA
    ca_no_confiable,  // for 127.0.0.1 / localhost, signed by a CA that is never handed out
};

// Changes to the next matching answers. Absent members keep the normal answer's part.
struct Falla {
    std::optional<int> estado = std::nullopt;          // status instead of the normal one
    std::optional<std::string> cuerpo = std::nullopt;  // body bytes instead of the normal answer
    std::string tipo_contenido = "application/json";  // Content-Type that goes with cuerpo
    // Close the connection without any answer (a service that dies after reading the request).
    bool cerrar_sin_responder = false;
    // Hold the answer before its status line. Released by liberar_estancadas() or the service's
    // estancamiento_maximo, the answer is then sent as normal (to a client that may be long gone);
    // released by detener(), the connection is closed without any answer.
    bool estancar = false;
    // Send the status, headers and the first N body bytes, then hold (released as above) and close
    // the connection without the rest.
    std::optional<std::size_t> estancar_tras_bytes = std::nullopt;
    // Announce the full Content-Length, send only N body bytes, close the connection.
    std::optional<std::size_t> cortar_tras_bytes = std::nullopt;
    // Send the body slowly: trozo_goteo bytes, then this pause, and so on (a slow but steady
    // transfer).
    std::optional<std::chrono::milliseconds> goteo = std::nullopt;
    std::size_t trozo_goteo = 16;
    // How many matching requests it applies to; negative: until quitar_fallas().
    int veces = -1;
};

struct PeticionRegistrada {
    std::string metodo;             // "GET", "POST"
    std::string ruta;               // as sent, percent-encoding and query kept
    std::string ruta_decodificada;  // percent-decoded, without the query
    std::vector<std::pair<std::string, std::string>> cabeceras;  // as received
    std::string cuerpo;

    // Value of the first header of that name (case-insensitive); nullopt when absent.
    std::optional<std::string> cabecera(std::string_view nombre) const;
    // How many headers of that name arrived.
    std::size_t cuenta_cabecera(std::string_view nombre) const;
    // The form body decoded ("+" as space, %XX); the value of a field, nullopt when absent.
    std::optional<std::string> campo_formulario(std::string_view nombre) const;
};

// Form-urlencoded decoding, also used by the standalone program's tests.
std::optional<std::string> campo_de_formulario(std::string_view cuerpo, std::string_view nombre);

// Whitelist rows for every regular file below carpeta: {"file_name": relative path with "/" (or
// "\" when barras_invertidas), "file_hash": lower-case sha256}, in sorted path order.
json filas_de_carpeta(const std::filesystem::path& carpeta, bool barras_invertidas = false);

class ServicioReferencia {
public:
    struct Opciones {
        std::string host = "127.0.0.1";
        // The host name url_base() writes; empty: `host`. A client that cannot match a
        // certificate's IP address (cpp-httplib built with mingw) reaches it as "localhost".
        std::string nombre_en_url;
        int puerto = 0;  // 0: an ephemeral port
        // The longest any stalled answer is held.
        std::chrono::milliseconds estancamiento_maximo{60000};
        // Validity of the generated certificates (the demo may run for long).
        int dias_validez = 30;
    };

    ServicioReferencia();
    explicit ServicioReferencia(Opciones opciones);
    ~ServicioReferencia();
    ServicioReferencia(const ServicioReferencia&) = delete;
    ServicioReferencia& operator=(const ServicioReferencia&) = delete;

    // --- life ------------------------------------------------------------------------------
    // Idempotent: releases stalled answers, stops listening, waits for the server's threads.
    void detener();
    // Bounded wait until the server accepts connections (the constructor already waits; this is
    // for callers that want to be explicit).
    bool esperar_listo(std::chrono::milliseconds limite = std::chrono::seconds(10)) const;
    int puerto() const;
    std::string url_base() const;  // "https://127.0.0.1:<puerto>" (the host named in Opciones)

    // --- trust -----------------------------------------------------------------------------
    std::string ca_pem() const;
    // Writes ca_pem() to the file (parent folders created).
    void escribir_ca_pem(const std::filesystem::path& archivo) const;
    void usar_certificado(ModoCertificado modo);

    // --- verification ----------------------------------------------------------------------
    // Empty (the default): the header is not checked.
    void establecer_clave_launcher(std::string clave);
    void registrar_jugador(std::string nombre);
    void quitar_jugador(const std::string& nombre);
    void establecer_mensajes_verificacion(std::string registrado, std::string no_registrado);

    // --- whitelist and files ---------------------------------------------------------------
    void establecer_whitelist(json filas);
    // Any whole answer, JSON object or not.
    void establecer_respuesta_whitelist(json respuesta);
    // Whitelist rows from the folder (hashed now) and its files served under /updates/.
    void usar_carpeta_juego(const std::filesystem::path& carpeta, bool barras_invertidas = false);
    void servir_carpeta_actualizaciones(const std::filesystem::path& carpeta);
    // A file under /updates/ held in memory; clave is the decoded path below /updates/.
    void poner_archivo_actualizacion(std::string clave, std::string contenido);

    // --- version and launcher download -----------------------------------------------------
    void establecer_respuesta_version(json respuesta);
    std::string url_lanzador() const;  // url_base() + RUTA_LANZADOR
    // Serves the bytes and their signature (made now with this service's key).
    void establecer_lanzador(std::string contenido);
    // The ".sig" body from now on; nullopt: the ".sig" answers 404.
    void establecer_firma_lanzador(std::optional<std::string> cuerpo_sig);
    // base64 of the raw Ed25519 public key (the launcher's CLAVE_PUBLICA_ACTUALIZACION).
    std::string clave_publica_base64() const;
    // Signature body (base64) this service would serve for the bytes.
    std::string firmar_base64(std::string_view datos) const;

    // --- faults ----------------------------------------------------------------------------
    // ruta: a decoded path ("/api/verificar.php"), a prefix ending in "*" ("/updates/*"), or "*"
    // for every request. The most recently injected matching fault wins.
    void inyectar_falla(std::string ruta, Falla falla);
    void quitar_fallas();
    void liberar_estancadas();

    // --- record ----------------------------------------------------------------------------
    std::vector<PeticionRegistrada> peticiones() const;
    // Requests whose decoded path equals ruta.
    std::vector<PeticionRegistrada> peticiones_a(std::string_view ruta) const;
    // Bounded wait until at least n requests have been recorded.
    bool esperar_peticiones(std::size_t n, std::chrono::milliseconds limite = std::chrono::seconds(20)) const;
    void olvidar_peticiones();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// A loopback port on which nothing listens: connections to it are refused while the object lives
// (the port stays bound, so nobody else takes it).
class PuertoCerrado {
public:
    PuertoCerrado();
    ~PuertoCerrado();
    PuertoCerrado(const PuertoCerrado&) = delete;
    PuertoCerrado& operator=(const PuertoCerrado&) = delete;
    int puerto() const { return puerto_; }

private:
    std::intptr_t fd_ = -1;  // a socket: an int on POSIX, a SOCKET on Windows
    int puerto_ = 0;
};

}  // namespace zenth::referencia
