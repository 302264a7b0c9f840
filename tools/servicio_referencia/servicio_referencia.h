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
// Files (/updates/, the launcher download and its ".sig") are served as a static host serves them
// (nginx's answers, checked side by side, are the model):
//   - a strong ETag made from the bytes ("\"" + first 16 hex digits of their sha256 + "\""), a
//     Last-Modified (a folder file's modification time; for bytes held in memory the time they were
//     set, always a later second than the bytes they replace, so a date tells versions apart too),
//     Accept-Ranges: bytes;
//   - Range: bytes=N-, bytes=N-M, bytes=-S (the last S bytes) -> 206 with Content-Range
//     "bytes first-last/size" and Content-Length of the part; M past the end is cut to the end;
//   - If-Range with the current ETag (strong comparison: a W/ tag never matches) or exactly the
//     current Last-Modified -> the Range is honoured; any other If-Range -> 200 with the whole
//     current file (checked before the range, as nginx does);
//   - a range that starts at or past the end, bytes=-0, a malformed bytes= value or one whose first
//     byte is past its last -> 416 with Content-Range "bytes */size";
//   - a unit other than bytes, or several ranges at once -> 200 with the whole file (a server may
//     ignore a Range; nginx answers several with multipart/byteranges, which the launcher never asks).
// cpp-httplib 0.11.4 alone gets this wrong for answers from a content provider (a Range got the
// part under the handler's 200, a start past the end an unchecked length, a header it cannot parse
// a bare 416 before any handler ran), so the service does it itself and keeps the library out.
// The JSON answers (whitelist, verification, version) ignore Range, as a script would.
// Keep-alive is cpp-httplib's: up to Opciones::peticiones_por_conexion requests on a connection,
// closed after 5 s idle; HTTP/1.1 only (no HTTP/2).
//
// Faults, on demand (inyectar_falla): any status, any body bytes (not JSON, a JSON array, invalid
// UTF-8...), extra headers (Retry-After...), a connection closed without an answer, one reset
// (RST) without an answer or after N body bytes, an answer stalled before its status line or after
// N body bytes, a body cut after N bytes while announcing the full Content-Length, a body sent
// slowly; for files: ranges ignored, a 206 that starts elsewhere than asked, If-Range ignored, a
// weak ETag, no validators at all. A fault applies to the next `veces` matching requests, so "cut
// after K bytes on the first M attempts" is {.cortar_tras_bytes = K, .veces = M}. A file that
// changes between a cut and its resume: Falla::al_servir runs when the fault is taken, after the
// answer's bytes were chosen, and may call poner_archivo_actualizacion with new bytes; the next
// request then meets the new bytes and the new ETag (the hook runs on the server's thread: give it
// copies, not references to the test's locals):
//     s.poner_archivo_actualizacion("a.bin", viejo);
//     s.inyectar_falla("/updates/a.bin", {.cortar_tras_bytes = 1000,
//                      .al_servir = [&s, nuevo] { s.poner_archivo_actualizacion("a.bin", nuevo); },
//                      .veces = 1});
// Certificates (usar_certificado): valid, for another host name (same trusted CA), or from a CA
// that is not ca_pem(). Each applies to the connections that start after the call.
//
// Every request is recorded (method, raw and decoded path, headers, body) before it is answered.
// The service counts the connections it accepts and the body bytes it hands to them per decoded
// path (bytes_enviados), so that a test can tell a resume from a fresh start and see connections
// reused.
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
#include <cstdint>
#include <filesystem>
#include <functional>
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

// Changes to the next matching answers. Absent members keep the normal answer's part. "N body
// bytes" count from the first byte of this answer's body (of the part, for a 206). A fault that
// sets estado or cuerpo replaces the answer: a file then gets neither ranges nor validators.
struct Falla {
    std::optional<int> estado = std::nullopt;          // status instead of the normal one
    std::optional<std::string> cuerpo = std::nullopt;  // body bytes instead of the normal answer
    std::string tipo_contenido = "application/json";  // Content-Type that goes with cuerpo
    // Extra answer headers, e.g. {{"Retry-After", "3"}} with a 503. One with the name of a header the
    // service sets itself (ETag, Last-Modified, Content-Type...) replaces it; not Content-Length.
    std::vector<std::pair<std::string, std::string>> cabeceras = {};
    // Close the connection without any answer (a service that dies after reading the request).
    bool cerrar_sin_responder = false;
    // Reset the connection (RST) without any answer: the client reads "connection reset", not an
    // orderly end.
    bool reiniciar_sin_responder = false;
    // Hold the answer before its status line. Released by liberar_estancadas() or the service's
    // estancamiento_maximo, the answer is then sent as normal (to a client that may be long gone);
    // released by detener(), the connection is closed without any answer.
    bool estancar = false;
    // Send the status, headers and the first N body bytes, then hold (released as above) and close
    // the connection without the rest.
    std::optional<std::size_t> estancar_tras_bytes = std::nullopt;
    // Announce the full Content-Length, send only N body bytes, close the connection.
    std::optional<std::size_t> cortar_tras_bytes = std::nullopt;
    // Announce the full Content-Length, send N body bytes, then reset the connection (RST). A reset
    // throws away whatever is still queued to send, so the answer goes out without Nagle's delay
    // and, on Linux, the reset waits (up to 5 s) until the client's system has acknowledged every
    // byte: the client gets all N, then the reset. (Windows has no such count; on loopback the bytes
    // have arrived by then all the same.)
    std::optional<std::size_t> reiniciar_tras_bytes = std::nullopt;
    // Send the body slowly: trozo_goteo bytes, then this pause, and so on (a slow but steady
    // transfer).
    std::optional<std::chrono::milliseconds> goteo = std::nullopt;
    std::size_t trozo_goteo = 16;
    // Files only. A host without range support: 200 and the whole file whatever the Range.
    bool ignorar_rangos = false;
    // A host that honours Range but not If-Range: a 206 even when the If-Range names another
    // version (its Content-Range then gives the current file's size).
    bool ignorar_if_range = false;
    // A 206 whose Content-Range, and the bytes with it, start elsewhere than asked: at half the
    // asked first byte, or at byte 1 for a range from 0.
    bool rango_erroneo = false;
    // The ETag sent weak (W/"..."); no If-Range matches it.
    bool etag_debil = false;
    // Neither ETag nor Last-Modified; no If-Range matches.
    bool sin_validadores = false;
    // Runs on the server's thread when the fault is taken, after the answer's bytes were chosen and
    // before any is sent (the service's own methods may be called from it).
    std::function<void()> al_servir = nullptr;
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
        // Requests a kept-alive connection serves before the server closes it (cpp-httplib's
        // default).
        std::size_t peticiones_por_conexion = 5;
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
    // Body bytes handed to connections for answers to the decoded path (every answer, a cut or
    // reset one as far as it went, 206 parts as sent); without a path, for every answer.
    std::uint64_t bytes_enviados(std::string_view ruta) const;
    std::uint64_t bytes_enviados() const;
    // TCP connections accepted (one handed to a worker, whether or not its handshake then worked).
    std::uint64_t conexiones_aceptadas() const;
    // Forgets the requests, and zeroes the bytes and connections counted so far.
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
