// What every transfer to the community web service shares, over libcurl: how a handle is set up
// (trust, verification, bounds, protocol), the capture of the answer's headers, the bound on each
// wait for data, and what a finished transfer's failure is. cliente_web.cpp runs its single
// requests on these pieces (ejecutar); a loop with many transfers in flight on one multi handle
// uses the same Transferencia and fallo_de with a loop of its own.
//
// Per-wait bound: libcurl's own low-speed limit counts whole seconds, and its time-outs bound
// either the connection or the whole exchange. So the connection (TCP and TLS handshake) is
// bounded by libcurl (CURLOPT_CONNECTTIMEOUT_MS), and from the moment the connection is ready each
// wait for a byte (sent or received) is bounded by the transfer itself: the loop that drives it
// asks agotada() at least once per poll and takes the handle off when it says so.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <curl/curl.h>

#include "launcher/despliegue.h"
#include "launcher/web/cliente_web.h"

namespace zenth::web::curl {

using reloj = std::chrono::steady_clock;

// The User-Agent of every request that sets none of its own.
std::string agente_por_defecto();

// libcurl's process-wide set-up, once, from any thread. Every function here that makes a handle
// calls it first.
void iniciar();

struct BorrarEasy {
    void operator()(CURL* e) const { curl_easy_cleanup(e); }
};
struct BorrarMulti {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
using Easy = std::unique_ptr<CURL, BorrarEasy>;
using Multi = std::unique_ptr<CURLM, BorrarMulti>;

// A header list (curl_slist) that frees itself. The handle that uses it only borrows it: the list
// must outlive the transfer.
class Lista {
public:
    // One "Name: value" line; false when no memory was left (the list is unchanged).
    bool anadir(const std::string& linea);
    curl_slist* get() const { return lista_.get(); }
    bool vacia() const { return !lista_; }

private:
    struct Borrar {
        void operator()(curl_slist* l) const { curl_slist_free_all(l); }
    };
    std::unique_ptr<curl_slist, Borrar> lista_;
};

// A handle for one transfer to the community service. Trust is exactly the PEM bundle
// d.CA_CERTIFICADOS when set, else the system's store; peer and host-name verification on; no
// redirect followed; https only; no proxy, whatever the environment says; no signals; the
// connection (TCP and TLS handshake) bounded by limite_conexion; HTTP/2 where the server offers it
// by ALPN, HTTP/1.1 otherwise; no Accept-Encoding and no decoding (the bytes as sent, so the
// announced length is the length received); TCP keep-alive probes; the default User-Agent.
// Null only when libcurl could not make a handle.
Easy nuevo_easy(const Despliegue& d, std::chrono::milliseconds limite_conexion);
Multi nuevo_multi();

// The headers of an answer as libcurl hands them over, line by line. Only the final answer's
// count: an interim 1xx answer's lines are dropped when the next status line arrives.
struct Cabeceras {
    int estado = 0;          // 0 until a status line arrived
    bool completas = false;  // the blank line that ends a final (non-1xx) answer's headers arrived
    std::optional<std::uint64_t> longitud;  // Content-Length, when present and a number
    std::string etag;                       // the values as sent, outer white space trimmed
    std::string ultima_modificacion;        // Last-Modified
    std::string rango_contenido;            // Content-Range
    std::string reintentar_tras;            // Retry-After

    // One line, CRLF included or not. True when it is the line that completed the headers.
    // Lines after that (trailers) change nothing.
    bool leer_linea(std::string_view linea);
    bool es_2xx() const { return estado >= 200 && estado <= 299; }
};

// What the caller does with the answer as it arrives. Each hook may refuse with a failure, which
// ends the transfer and becomes its result.
struct Receptor {
    // Once the headers of a 2xx answer are complete, before any body byte (also for an answer
    // without a body).
    std::function<std::optional<FalloWeb>(const Cabeceras&)> al_empezar;
    // Body bytes of the 2xx answer; absent: they are counted and dropped.
    std::function<std::optional<FalloWeb>(const char* datos, std::size_t n)> al_recibir;
};

// A failure and whether trying again later may well succeed: a refused, reset or cut connection, a
// cut TLS handshake, a wait that ran out (no byte for the whole bound), 408, 429, 500, 502, 503,
// 504. Never transient: other statuses, certificate and trust failures, an unusable address, what
// the Receptor refused, local files.
struct FalloTransferencia {
    FalloWeb fallo;
    bool transitorio = false;
};

// One request: its handle, its header list, what it captured. Not movable (libcurl's callbacks
// point at it); one thread at a time.
class Transferencia {
public:
    // A GET of url (an https:// address, see analizar_url_https), with limite bounding the
    // connection and each wait for data.
    Transferencia(const Despliegue& d, std::string_view url, std::chrono::milliseconds limite, Receptor receptor);
    Transferencia(const Transferencia&) = delete;
    Transferencia& operator=(const Transferencia&) = delete;

    // Why it cannot run (the address is unusable, no handle could be made); nullopt when it can.
    const std::optional<FalloWeb>& fallo_previo() const { return fallo_previo_; }
    CURL* easy() const { return easy_.get(); }

    // Before it runs: a request header line "Name: value" of its own.
    void anadir_cabecera(const std::string& linea);
    // Before it runs: a POST with this body instead of the GET.
    void usar_post(std::string cuerpo);

    const Cabeceras& cabeceras() const { return cabeceras_; }
    // Body bytes of the 2xx answer that reached the Receptor.
    std::uint64_t recibidos() const { return recibidos_; }

    // When the current wait reaches its bound; reloj::time_point::max() while the connection is
    // still being made (libcurl bounds that).
    reloj::time_point vence() const;
    // Whether the current wait has lasted the whole bound at `ahora`.
    bool agotada(reloj::time_point ahora) const { return ahora >= vence(); }
    // The loop took the handle off because agotada() said so.
    void marcar_agotada() { agotada_ = true; }

    const std::string& destino() const { return destino_; }  // "host:port", for texts
    std::chrono::milliseconds limite() const { return limite_; }

    // The outcome once libcurl finished it (or the loop took it off): nullopt for a whole 2xx answer.
    friend std::optional<FalloTransferencia> fallo_de(const Transferencia& t, CURLcode codigo);

private:
    static std::size_t al_llegar_cabecera(char* datos, std::size_t, std::size_t n, void* yo);
    static std::size_t al_llegar_cuerpo(char* datos, std::size_t, std::size_t n, void* yo);
    static int al_progresar(void* yo, curl_off_t, curl_off_t bajado, curl_off_t, curl_off_t subido);
    static int al_conectar(void* yo, char*, char*, int, int);
    void actividad();

    Easy easy_;
    Lista cabeceras_peticion_;
    std::string cuerpo_post_;
    Receptor receptor_;
    std::chrono::milliseconds limite_;
    std::string url_;
    std::string host_;
    std::string destino_;
    std::string ca_;
    std::optional<FalloWeb> fallo_previo_;

    Cabeceras cabeceras_;
    std::uint64_t recibidos_ = 0;
    std::uint64_t descartados_ = 0;
    std::optional<FalloWeb> fallo_receptor_;
    bool conectada_ = false;
    bool peticion_enviada_ = false;
    bool agotada_ = false;
    curl_off_t visto_bajado_ = 0;
    curl_off_t visto_subido_ = 0;
    reloj::time_point ultima_actividad_{};
};

// See Transferencia.
std::optional<FalloTransferencia> fallo_de(const Transferencia& t, CURLcode codigo);

// Drives one transfer on `multi` (whose connections it may reuse and leave for the next) until it
// ends or a wait runs out, checking the wait's bound at least every PASO_SONDEO. The handle is
// off the multi again when it returns. The code is libcurl's, or CURLE_OPERATION_TIMEDOUT when the
// loop gave up on a wait (then t.marcar_agotada() has been called).
inline constexpr std::chrono::milliseconds PASO_SONDEO{50};
CURLcode completar(CURLM* multi, Transferencia& t);

// A single request start to end on a multi handle of its own: nothing shared with any other call.
std::optional<FalloTransferencia> ejecutar(Transferencia& t);

}  // namespace zenth::web::curl
