// The download engine: many files from the community web service at once, each written straight
// into a temporary file beside its target, resumed where a broken body left off and retried when
// the failure may pass, with the bytes that arrive reported as they come.
//
// Transfers share one libcurl multi handle on a thread of the engine's own: multiplexed over one
// HTTP/2 connection when the server offers it (up to en_curso_http2 streams), else over up to
// conexiones_http1 kept-alive HTTP/1.1 connections. Only that many transfers are active at once,
// each with one open file and nothing held whole in memory, so memory and open files stay bounded
// however many files are asked for.
//
// One file:
//   - the answer's bytes go to "<target>.descarga-<random>", which replaces the target only once
//     the whole body has arrived and the caller's check (a digest) accepts it; on any failure the
//     temporary file is removed and the target stays as it was;
//   - a body that breaks after its answer began continues with "Range: bytes=N-" and If-Range
//     holding the first answer's strong ETag (its Last-Modified when it has none). A 206 is
//     appended only when its Content-Range continues at N and ends at the same total; a 200 means
//     another file (or a server that ignores ranges) and starts the file over, never appended; a
//     416 starts over once;
//   - transient failures (refused or reset connections, a cut TLS handshake, no byte for the
//     time-out, 408, 429, 500, 502, 503, 504) are retried up to INTENTOS_DESCARGA attempts in all,
//     after about 1, 2, 4, 8 s or the server's Retry-After; bytes beyond what the file ever held
//     reset that count. Other 4xx answers, certificate failures and local write failures are final;
//   - a body assembled from more than one answer that the check refuses is fetched once more from
//     its first byte before it counts as refused.
// The engine never throws across its thread; failures come back as FalloWeb values.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "launcher/despliegue.h"
#include "launcher/web/cliente_web.h"
#include "launcher/web/reglas_descargas.h"

namespace zenth::web {

// What the page shows while files arrive.
struct ProgresoDescargas {
    std::uint64_t recibidos = 0;  // bytes held so far of the files asked for
    std::uint64_t total = 0;      // sum of the lengths their answers announced; 0 while none is known
    std::uint64_t bytes_por_segundo = 0;
    std::int64_t segundos_restantes = -1;
    std::string reintento;  // "" or texto_reintento() while a file waits for its next attempt
    bool operator==(const ProgresoDescargas&) const = default;
};

struct AjustesDescargas {
    Despliegue despliegue = zenth::despliegue();
    // Bounds the connection and each wait for data (never the whole transfer).
    std::chrono::milliseconds limite_estancamiento{30000};
    std::size_t en_curso_http2 = 32;
    std::size_t conexiones_http1 = 6;
    // Every pause before a retry is multiplied by this; the texts still show the pause unscaled.
    // Tests shrink it; the launcher keeps 1.
    double escala_esperas = 1.0;
    // Seen on every turn of the engine's loop, which wakes at least every 50 ms: once true, every
    // transfer stops and every file not yet in place fails.
    const std::atomic<bool>* cancelar = nullptr;
    // Extra request headers ("User-Agent: Mozilla/5.0").
    std::vector<std::string> cabeceras;
    // At most once per periodo_progreso while something is under way, then once more when
    // terminar() is called. From the engine's thread, or the caller of terminar().
    std::function<void(const ProgresoDescargas&)> al_progreso;
    std::chrono::milliseconds periodo_progreso{250};
    // Support-log lines (a retry, a resume, a start-over, the pass's total), each beginning with
    // etiqueta.
    std::function<void(const std::string& linea)> anotar;
    std::string etiqueta = "[DESCARGA]";
};

struct EncargoDescarga {
    std::string url;  // https:// only
    std::filesystem::path destino;
    std::string nombre;  // how support-log lines name the file
    ComprobarDescarga comprobar;  // runs on the whole temporary file; empty: taken as it is
    std::uint64_t limite_bytes = 0;  // a larger file fails (demasiado_grande); 0: no limit
};

struct FinDescarga {
    std::optional<FalloWeb> fallo;  // none: the file is in place
    std::uint64_t bytes = 0;        // the file's length when in place
};

// What a whole pass fetched, for its support-log line.
struct BalanceDescargas {
    std::size_t archivos = 0;  // files asked for
    std::uint64_t bytes = 0;   // body bytes that arrived, restarts included
    std::chrono::milliseconds duracion{0};  // from the first request to the last file's end
};

class MotorDescargas {
public:
    explicit MotorDescargas(AjustesDescargas ajustes);
    // Stops whatever is under way (its temporary files removed) and joins the engine's threads.
    ~MotorDescargas();
    MotorDescargas(const MotorDescargas&) = delete;
    MotorDescargas& operator=(const MotorDescargas&) = delete;

    // Starts fetching; returns at once with the number esperar() takes.
    std::size_t encargar(EncargoDescarga encargo);
    // How it ended, once it has; each number may be asked for once.
    FinDescarga esperar(std::size_t id);
    // The same without waiting: no value while under way.
    std::optional<FinDescarga> consultar(std::size_t id);
    // After the last esperar(): the last progress call (when anything was asked for) and the pass's
    // support-log line. Nothing may be asked for afterwards.
    BalanceDescargas terminar();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// "[ETIQUETA] Descargados N bytes (k archivos) en S s, B bytes/s de media": the pass's line.
std::string linea_balance(const std::string& etiqueta, const BalanceDescargas& balance);

// The page call for the figures: actualizarDescarga(recibidos, total, bytesPorSegundo,
// segundosRestantes, reintento), made only when the page defines it, so an older page neither
// fails nor reports an error.
std::string script_progreso_descarga(const ProgresoDescargas& p);

}  // namespace zenth::web
