/*
 * Downloads files with one engine thread that drives the transfers on a single libcurl multi
 * handle, and a second thread that checks each complete temporary file and renames it onto its
 * destination. Callers hand in orders and collect results through queues under one mutex. An order
 * goes from nuevas into vivas and listas, runs one or more attempts, then travels through
 * por_verificar and verificadas back to the engine, which records its end in terminadas. A cut
 * transfer resumes with Range and If-Range if the whole-file answer gave both a length and a
 * validator; otherwise it starts again from byte 0.
 */
#include "launcher/web/descargas.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <unordered_map>

#include <curl/curl.h>

#include "launcher/base/llamada_ui.h"
#include "launcher/base/texto.h"
#include "launcher/web/curl_comun.h"

namespace zenth::web {
namespace {

namespace fs = std::filesystem;
using reloj = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The loop wakes at least this often: the cancel flag, stalls and due retries are seen within it.
constexpr milliseconds LATIDO{50};

FalloWeb fallo(TipoFallo tipo, std::string descripcion, int estado = 0) {
    return FalloWeb{tipo, std::move(descripcion), estado};
}

// Uses the low 32 bits of the draw, padded to eight hexadecimal digits: a draw of 0xab gives
// "000000ab". The generator has no locking of its own, so callers hold the mutex.
std::string sufijo_aleatorio(std::mt19937_64& gen) {
    char buf[20];
    std::snprintf(buf, sizeof buf, "%08x", static_cast<unsigned>(gen()));
    return buf;
}

// One decimal, for log texts: 1500 ms gives "1.5".
std::string segundos_texto(milliseconds t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", static_cast<double>(t.count()) / 1000.0);
    return buf;
}

}  // namespace

// The caller's hooks (anotar, al_progreso, comprobar) are called with the mutex released, so a
// hook may call encargar or consultar without a deadlock. A hook on the engine's thread that waits
// in esperar for an unfinished file would stop the very loop that has to finish it.
struct MotorDescargas::Impl {
    // One file, from its request to its end. Owned by the engine's thread once started.
    struct Transferencia {
        std::size_t id = 0;
        EncargoDescarga encargo;
        fs::path temporal;

        // What the first answer said of the file.
        std::optional<std::string> validador;
        // Length of the whole file, taken from a whole-file answer. A 206 leaves it alone, since
        // its Content-Length covers only the rest: resuming a 1000-byte file at 400 announces 600.
        std::optional<std::uint64_t> longitud;
        std::uint64_t escrito = 0;  // bytes in the temporary file
        std::uint64_t maximo = 0;   // the most it ever held: more than that resets `fallos`
        int fallos = 0;             // transient failures in a row
        bool reanudada = false;     // its bytes came in more than one answer
        bool reinicio_416 = false;  // the one start-over a 416 gets
        bool de_cero_por_rechazo = false;

        // Waiting for the next attempt.
        std::optional<reloj::time_point> reintentar_en;
        // The wait before escala_esperas is applied; logs and progress texts show this one, not
        // the scaled wait.
        milliseconds espera_nominal{0};
        int proximo_intento = 0;

        // The attempt under way.
        std::unique_ptr<curl::Transferencia> intento;
        // Open only while an attempt writes. Its bytes are buffered, so a full disk may show up
        // only when it is closed.
        std::ofstream archivo;
        bool rango_pedido = false;
        std::uint64_t desde = 0;
        bool escribiendo = false;  // the answer is the file: its body goes to the temporary file
        bool reiniciar = false;    // drop the answer and start over from byte 0 at once
        std::optional<FalloWeb> fallo_final;  // a verdict of the engine's own that ends the file
    };

    // Copies of what the check needs: the engine may erase the Transferencia (on a cancel) while
    // the verifier is still working, so the verifier holds no pointer to it.
    struct Verificacion {
        std::size_t id;
        fs::path temporal, destino;
        ComprobarDescarga comprobar;
    };
    // Both optionals empty means the file is already at its destination. rechazo is the check's
    // refusal, which may earn a restart; fallo_local is a failed rename, which ends the file.
    struct Verificada {
        std::size_t id;
        std::optional<std::string> rechazo;
        std::optional<FalloWeb> fallo_local;
    };

    explicit Impl(AjustesDescargas a)
        : ajustes(std::move(a)), gen(std::random_device{}()), gen_nombres(std::random_device{}()) {}

    AjustesDescargas ajustes;
    std::mt19937_64 gen;          // the engine's thread: the retries' jitter
    std::mt19937_64 gen_nombres;  // under mutex: the temporary files' names

    // --- shared with the callers, under mutex ----------------------------------------------
    std::mutex mutex;
    // Shared by waits on different conditions (a file ended, work for the verifier, the last
    // notice sent), hence notify_all: notify_one could wake a thread whose condition is still
    // false and leave the right one asleep.
    std::condition_variable cambio;
    std::deque<std::unique_ptr<Transferencia>> nuevas;
    // Results stay here until esperar or consultar takes them, and each is handed out once.
    std::unordered_map<std::size_t, FinDescarga> terminadas;
    std::deque<Verificacion> por_verificar;
    std::deque<Verificada> verificadas;
    std::size_t siguiente_id = 1;
    bool salir = false;
    bool pedir_ultimo = false;
    bool ultimo_hecho = false;
    BalanceDescargas balance;
    std::optional<reloj::time_point> primer_pedido, ultimo_fin;

    // --- the engine's thread only ------------------------------------------------------------
    curl::Multi multi_propio;
    CURLM* multi = nullptr;
    CURLSH* compartido = nullptr;
    // Owns every file the engine has taken and not ended, including those waiting for a retry or
    // being verified. Pointers in listas, in the libcurl handles and in the Receptor hooks lead
    // here; the unique_ptr keeps those addresses stable when the map rehashes.
    std::unordered_map<std::size_t, std::unique_ptr<Transferencia>> vivas;
    std::deque<Transferencia*> listas;  // ready to start, in the order asked
    // Attempts whose handle is on the multi. Only iniciar_intento raises it, after the handle was
    // added, and only soltar_intento lowers it; an unmatched change would shift the limit for
    // good.
    std::size_t activas = 0;
    std::size_t limite_activas = 1;
    bool cancelado = false;
    std::atomic<std::uint64_t> llegados{0};  // body bytes that arrived, all attempts (read by terminar)
    std::uint64_t recibidos_cerrados = 0, total_cerrado = 0;  // of files already ended
    VelocidadSuavizada velocidad;
    std::optional<reloj::time_point> ultimo_aviso;
    ProgresoDescargas avisado;
    bool algo_encargado = false;

    std::thread hilo, verificador;

    // ---------------------------------------------------------------------------------------
    void anotar(const std::string& texto) {
        if (ajustes.anotar) ajustes.anotar(ajustes.etiqueta + " " + texto);
    }

    double azar() { return std::uniform_real_distribution<double>(0.0, 1.0)(gen); }

    // curl_multi_wakeup is the one multi function that may be called from another thread. A
    // wake-up sent while the loop is not polling makes its next poll return at once, so work
    // queued just before the poll is not left waiting.
    void despertar() {
        if (multi) curl_multi_wakeup(multi);
    }

    // --- the answer as it arrives (engine thread, inside curl_multi_perform) -----------------
    // A 2xx answer's headers are in: is its body the file, or the rest of it?
    std::optional<FalloWeb> al_empezar(Transferencia& t, const curl::Cabeceras& c) {
        long version = 0;
        // The engine starts with the HTTP/1.1 limit and switches to en_curso_http2 at the first
        // 2xx answer over HTTP/2, where many requests share one connection. Nothing switches it
        // back.
        if (curl_easy_getinfo(t.intento->easy(), CURLINFO_HTTP_VERSION, &version) == CURLE_OK &&
            version == CURL_HTTP_VERSION_2_0)
            limite_activas = std::max<std::size_t>(ajustes.en_curso_http2, 1);
        if (c.estado == 206) {
            if (!t.rango_pedido) {
                t.fallo_final = fallo(TipoFallo::respuesta_no_valida, "el servidor envió una parte del archivo sin pedirla");
                return t.fallo_final;
            }
            if (!t.longitud || !rango_continua(c.rango_contenido, t.desde, *t.longitud)) {
                anotar("\"" + t.encargo.nombre + "\" vuelve a empezar desde el byte 0: la respuesta parcial (" +
                       (c.rango_contenido.empty() ? std::string("sin Content-Range") : c.rango_contenido) +
                       ") no sigue en el byte " + std::to_string(t.desde));
                // The refusal ends this answer and fin_intento queues the restart. It cannot
                // repeat endlessly: the next attempt sends no Range, and a 206 without one is a
                // final failure.
                t.reiniciar = true;
                return fallo(TipoFallo::respuesta_no_valida, "respuesta parcial que no sigue donde quedó el archivo");
            }
            if (!abrir(t, true)) return t.fallo_final;
            t.escrito = t.desde;
            t.reanudada = true;
            t.escribiendo = true;
            anotar("Reanudado \"" + t.encargo.nombre + "\" desde el byte " + std::to_string(t.desde));
            return std::nullopt;
        }
        // The whole file: a new one, or the server ignored the range (or the file changed, which
        // If-Range turns into a whole answer). Never appended.
        if (t.rango_pedido)
            anotar("\"" + t.encargo.nombre + "\" vuelve a empezar desde el byte 0: el servidor envió el archivo entero en lugar del resto desde el byte " +
                   std::to_string(t.desde));
        // Length and validator are replaced together with the count, so a later resume refers to
        // the version now being written and not to an earlier one.
        t.escrito = 0;
        t.reanudada = false;
        t.validador = validador_reanudacion(c.etag.empty() ? std::nullopt : std::optional<std::string_view>(c.etag),
                                            c.ultima_modificacion.empty() ? std::nullopt
                                                                          : std::optional<std::string_view>(c.ultima_modificacion));
        t.longitud = c.longitud;
        // Refuses on the announced length, before the temporary file is touched; al_recibir
        // repeats the check for answers that announce none. A limit of 0 means no limit.
        if (t.encargo.limite_bytes != 0 && t.longitud && *t.longitud > t.encargo.limite_bytes) {
            t.fallo_final = fallo(TipoFallo::demasiado_grande,
                                  "la respuesta supera el límite de " + std::to_string(t.encargo.limite_bytes) + " bytes");
            return t.fallo_final;
        }
        if (!abrir(t, false)) return t.fallo_final;
        t.escribiendo = true;
        return std::nullopt;
    }

    std::optional<FalloWeb> al_recibir(Transferencia& t, const char* datos, std::size_t n) {
        // Counts resumed bytes too, and refuses before writing: with a limit of 1000 and 900
        // already written, a block of 200 ends the file as demasiado_grande.
        if (t.encargo.limite_bytes != 0 && t.escrito + n > t.encargo.limite_bytes) {
            t.fallo_final = fallo(TipoFallo::demasiado_grande,
                                  "la respuesta supera el límite de " + std::to_string(t.encargo.limite_bytes) + " bytes");
            return t.fallo_final;
        }
        t.archivo.write(datos, static_cast<std::streamsize>(n));
        if (!t.archivo) {
            t.fallo_final = fallo(TipoFallo::archivo_local, "no se pudo escribir " + texto_de_ruta(t.temporal));
            return t.fallo_final;
        }
        t.escrito += n;
        // Unlike escrito, this total is not taken back when a file starts over, so the measured
        // speed does not drop on a restart.
        llegados += n;
        return std::nullopt;
    }

    // Opens the temporary file to continue at desde or to start empty. When it returns false,
    // fallo_final is set, so callers return that. Resuming needs the file to exist: if it is gone,
    // resize_file fails and the download ends with archivo_local.
    bool abrir(Transferencia& t, bool anadir) {
        std::error_code ec;
        if (anadir) {
            // What the file held past the resume point (never more than the answer's start) goes.
            fs::resize_file(t.temporal, t.desde, ec);
            if (!ec) t.archivo.open(t.temporal, std::ios::binary | std::ios::app);
        } else {
            t.archivo.open(t.temporal, std::ios::binary | std::ios::trunc);
        }
        if (ec || !t.archivo) {
            t.fallo_final = fallo(TipoFallo::archivo_local, "no se pudo crear " + texto_de_ruta(t.temporal));
            return false;
        }
        return true;
    }

    // --- attempts ---------------------------------------------------------------------------
    void iniciar_intento(Transferencia& t) {
        // All four conditions are needed. Without a validator, the tail could come from a changed
        // file; with escrito equal to the length, "bytes=1000-" of a 1000-byte file asks for
        // nothing that exists. When any fails, escrito goes back to 0 so that progress does not
        // count bytes about to be fetched again.
        const bool reanudar = t.escrito > 0 && t.validador && t.longitud && t.escrito < *t.longitud;
        if (!reanudar) t.escrito = 0;
        t.rango_pedido = reanudar;
        t.desde = reanudar ? t.escrito : 0;
        t.escribiendo = false;
        t.reiniciar = false;
        t.fallo_final.reset();
        t.reintentar_en.reset();

        curl::Receptor r;
        // Capturing t by reference relies on vivas keeping the object until its attempt has been
        // released. The hooks run inside curl_multi_perform, where the handle must not be removed,
        // so they only leave a verdict in t and refuse; fin_intento acts on it later.
        r.al_empezar = [this, &t](const curl::Cabeceras& c) { return al_empezar(t, c); };
        r.al_recibir = [this, &t](const char* d, std::size_t n) { return al_recibir(t, d, n); };
        t.intento = std::make_unique<curl::Transferencia>(ajustes.despliegue, t.encargo.url, ajustes.limite_estancamiento,
                                                          std::move(r));
        if (t.intento->fallo_previo()) {
            // Copied because fallo_previo() returns a reference into the attempt that the next
            // line destroys. Here, and when adding the handle fails, the attempt is dropped with a
            // plain reset: soltar_intento would lower activas, which has not been raised yet.
            const FalloWeb f = *t.intento->fallo_previo();
            t.intento.reset();
            return terminar_archivo(t, f);
        }
        CURL* e = t.intento->easy();
        // How bucle gets from a finished handle back to its file.
        curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
        // Wait for the first connection to learn whether it multiplexes rather than opening more.
        curl_easy_setopt(e, CURLOPT_PIPEWAIT, 1L);
        if (compartido) curl_easy_setopt(e, CURLOPT_SHARE, compartido);
        for (const auto& c : ajustes.cabeceras) t.intento->anadir_cabecera(c);
        if (reanudar) {
            // With 400 bytes held this sends "Range: bytes=400-". If-Range makes the server answer
            // with the whole file when the validator no longer matches, which al_empezar treats as
            // a fresh start.
            t.intento->anadir_cabecera("Range: bytes=" + std::to_string(t.desde) + "-");
            t.intento->anadir_cabecera("If-Range: " + *t.validador);
        }
        if (curl_multi_add_handle(multi, e) != CURLM_OK) {
            t.intento.reset();
            return terminar_archivo(t, fallo(TipoFallo::conexion, "no se pudo iniciar la descarga"));
        }
        ++activas;
    }

    void soltar_intento(Transferencia& t) {
        if (!t.intento) return;
        // The handle leaves the multi before the reset destroys it: libcurl requires a handle to
        // be removed before it is cleaned up.
        curl_multi_remove_handle(multi, t.intento->easy());
        t.intento.reset();
        --activas;
    }

    // An attempt has ended: curl's verdict `codigo`, or the loop gave up on a wait.
    void fin_intento(Transferencia& t, CURLcode codigo) {
        const auto resultado = curl::fallo_de(*t.intento, codigo);
        // The failure and the headers are copied out first, because soltar_intento destroys the
        // attempt that holds them.
        const curl::Cabeceras cabeceras = t.intento->cabeceras();
        soltar_intento(t);
        if (t.archivo.is_open()) {
            t.archivo.close();
            // close() flushes the last buffered bytes, so a write error may first appear here.
            // Without this check a truncated file would count as complete, since escrito already
            // includes those bytes.
            if (t.archivo.fail() && !t.fallo_final && !t.reiniciar)
                t.fallo_final = fallo(TipoFallo::archivo_local, "no se pudo escribir " + texto_de_ruta(t.temporal));
        }
        if (cancelado) return;
        if (t.fallo_final) return terminar_archivo(t, *t.fallo_final);
        const bool rango_rechazado = t.rango_pedido && cabeceras.completas && cabeceras.estado == 416;
        // A 416 earns one restart per file. A second one falls through to the ordinary failure,
        // which is not transient, and ends the file.
        if (rango_rechazado && !t.reinicio_416) {
            t.reinicio_416 = true;
            anotar("\"" + t.encargo.nombre + "\" vuelve a empezar desde el byte 0: el servidor rechazó el rango desde el byte " +
                   std::to_string(t.desde));
            t.reiniciar = true;
        }
        if (t.reiniciar) {
            t.escrito = 0;
            t.reanudada = false;
            t.validador.reset();
            // The front of the queue, so a file already under way resumes its turn before ones not
            // yet started, still within limite_activas. maximo and fallos are kept: a restart
            // alone does not earn new attempts.
            listas.push_front(&t);
            return;
        }
        // With no announced length there is nothing to compare, so only libcurl's own success
        // counts as the end. With one, 999 of 1000 bytes is incomplete even if libcurl reported no
        // failure.
        const bool completa = t.escribiendo && (!t.longitud || t.escrito == *t.longitud);
        if (!resultado) {
            if (completa) return verificar(t);
            return reintentar(t, fallo(TipoFallo::cuerpo_incompleto, "respuesta incompleta: llegaron " + std::to_string(t.escrito) +
                                                                          " de " + std::to_string(*t.longitud) + " bytes anunciados"),
                              true, std::nullopt);
        }
        // Every byte arrived and only the connection's end went wrong.
        if (t.escribiendo && t.longitud && completa) return verificar(t);
        std::optional<milliseconds> retry_after;
        if (resultado->fallo.tipo == TipoFallo::estado_http && !cabeceras.reintentar_tras.empty())
            retry_after = analizar_retry_after(cabeceras.reintentar_tras, std::chrono::system_clock::now());
        reintentar(t, resultado->fallo, resultado->transitorio, retry_after);
    }

    void reintentar(Transferencia& t, const FalloWeb& f, bool transitorio, std::optional<milliseconds> retry_after) {
        if (!transitorio) return terminar_archivo(t, f);
        // Only progress past the highest point so far clears the count. A file cut at 400 bytes
        // has fallos 1; cut again at 400 it has 2; cut at 700 it is back to 1. A slow file that
        // keeps advancing is not given up, while one stuck at the same byte runs out of attempts
        // at INTENTOS_DESCARGA.
        if (t.escrito > t.maximo) {
            t.maximo = t.escrito;
            t.fallos = 0;
        }
        ++t.fallos;
        if (t.fallos >= INTENTOS_DESCARGA) return terminar_archivo(t, f);
        const milliseconds espera = espera_reintento(t.fallos, azar(), retry_after);
        t.espera_nominal = espera;
        t.proximo_intento = t.fallos + 1;
        // The file stays in vivas but not in listas; bucle queues it once this moment has passed,
        // so a waiting file takes no active slot.
        t.reintentar_en = reloj::now() + std::chrono::duration_cast<milliseconds>(espera * ajustes.escala_esperas);
        const bool reanudable = t.escrito > 0 && t.validador && t.longitud && t.escrito < *t.longitud;
        anotar("Reintento " + std::to_string(t.proximo_intento) + " de " + std::to_string(INTENTOS_DESCARGA) + " de \"" +
               t.encargo.nombre + "\" en " + segundos_texto(espera) + " s desde el byte " +
               std::to_string(reanudable ? t.escrito : 0) + ": " + f.descripcion);
    }

    // Hands the file to the verifier's thread, so a slow check or rename does not stall the other
    // transfers. The file stays in vivas without an attempt until al_verificada gets the answer.
    void verificar(Transferencia& t) {
        {
            const std::lock_guard bloqueo(mutex);
            por_verificar.push_back({t.id, t.temporal, t.encargo.destino, t.encargo.comprobar});
        }
        cambio.notify_all();
    }

    void al_verificada(const Verificada& v) {
        const auto it = vivas.find(v.id);
        // The file may have been ended by a cancel while it was being checked; its late answer is
        // then dropped.
        if (it == vivas.end()) return;
        Transferencia& t = *it->second;
        if (v.fallo_local) return terminar_archivo(t, *v.fallo_local);
        if (v.rechazo) {
            // A refused file gets one fresh download if it was joined from several answers, as the
            // parts may not belong together. One that came in a single answer would likely be
            // refused again, so it ends at once.
            if (t.reanudada && !t.de_cero_por_rechazo) {
                t.de_cero_por_rechazo = true;
                anotar("\"" + t.encargo.nombre + "\" vuelve a empezar desde el byte 0: lo reanudado no pasó la comprobación (" + *v.rechazo + ")");
                t.escrito = 0;
                t.reanudada = false;
                t.validador.reset();
                listas.push_front(&t);
                return;
            }
            return terminar_archivo(t, fallo(TipoFallo::contenido_rechazado, *v.rechazo));
        }
        terminar_archivo(t, std::nullopt);
    }

    // Ends the file for good: nullopt means success. It destroys t on its last line, so callers
    // return straight after it. f is taken by value because callers pass failures stored inside t.
    void terminar_archivo(Transferencia& t, std::optional<FalloWeb> f) {
        if (f) {
            std::error_code ec;
            fs::remove(t.temporal, ec);
            // Which file the summary's count stands for, and why: what support asks first.
            if (!cancelado) anotar("No se pudo descargar \"" + t.encargo.nombre + "\": " + f->descripcion);
        }
        // Moves the file's share into the closed totals before it leaves vivas, so the overall
        // progress does not jump back. A failed file keeps its share here, although its
        // FinDescarga reports 0 bytes.
        recibidos_cerrados += t.escrito;
        total_cerrado += t.longitud.value_or(0);
        FinDescarga fin{f, f ? 0 : t.escrito};
        {
            const std::lock_guard bloqueo(mutex);
            terminadas[t.id] = std::move(fin);
            ultimo_fin = reloj::now();
        }
        cambio.notify_all();
        // Any pointer left in listas would dangle after the erase below.
        listas.erase(std::remove(listas.begin(), listas.end(), &t), listas.end());
        vivas.erase(t.id);
    }

    // --- progress ----------------------------------------------------------------------------
    ProgresoDescargas figuras(reloj::time_point ahora) {
        ProgresoDescargas p;
        p.recibidos = recibidos_cerrados;
        p.total = total_cerrado;
        const Transferencia* esperando = nullptr;
        for (const auto& [id, t] : vivas) {
            p.recibidos += t->escrito;
            p.total += t->longitud.value_or(0);
            // Of the files waiting, the text shows the one on the highest attempt, and between
            // equals the one that waits longest.
            if (t->reintentar_en && (!esperando || t->proximo_intento > esperando->proximo_intento ||
                                     (t->proximo_intento == esperando->proximo_intento && *t->reintentar_en > *esperando->reintentar_en)))
                esperando = t.get();
        }
        // A file without an announced length adds to the received bytes but not to the total. With
        // 300 of 1000 bytes in one file and 800 of unknown length in another, 1100 received would
        // exceed 1000, so the total becomes 1100.
        p.total = std::max(p.total, p.recibidos);
        p.bytes_por_segundo = static_cast<std::uint64_t>(velocidad.bytes_por_segundo());
        p.segundos_restantes = segundos_restantes(p.recibidos, p.total, velocidad.bytes_por_segundo());
        if (esperando) {
            const auto quedan = std::max(*esperando->reintentar_en - ahora, reloj::duration::zero());
            // Turns the scaled time left back into nominal time: with a scale of 0.1, a 2000 ms
            // wait lasts 200 ms, and 150 ms left are shown as 1500. A scale of 0 would divide by
            // zero, so the nominal wait is used whole.
            const auto nominal = ajustes.escala_esperas > 0
                                     ? std::chrono::duration_cast<milliseconds>(quedan / ajustes.escala_esperas)
                                     : esperando->espera_nominal;
            p.reintento = texto_reintento(std::min(nominal, esperando->espera_nominal), esperando->proximo_intento);
        }
        return p;
    }

    void avisar(reloj::time_point ahora, bool ultimo) {
        // Sampled even when nobody listens to progress. The last notice goes out even if nothing
        // changed, with the retry text cleared and an unknown remaining time set to 0 when there
        // is a total.
        velocidad.muestra(llegados.load(), ahora);
        if (!ajustes.al_progreso) return;
        ProgresoDescargas p = figuras(ahora);
        if (ultimo) {
            p.reintento.clear();
            if (p.segundos_restantes < 0 && p.total > 0) p.segundos_restantes = 0;
        } else if (vivas.empty() && p == avisado) {
            return;  // idle between files: nothing new to say
        }
        avisado = p;
        // An exception that left the thread's function would end the process.
        try {
            ajustes.al_progreso(p);
        } catch (...) {
        }
    }

    // --- the loop ----------------------------------------------------------------------------
    void bucle() {
        while (true) {
            std::deque<std::unique_ptr<Transferencia>> llegan;
            std::deque<Verificada> hechas;
            bool ultimo = false, fin = false;
            {
                const std::lock_guard bloqueo(mutex);
                llegan.swap(nuevas);
                hechas.swap(verificadas);
                ultimo = pedir_ultimo && !ultimo_hecho;
                fin = salir;
            }
            if (fin) break;
            const bool parar = ajustes.cancelar && ajustes.cancelar->load();
            for (auto& t : llegan) {
                algo_encargado = true;
                Transferencia* p = t.get();
                vivas[p->id] = std::move(t);
                listas.push_back(p);
            }
            // Whatever is asked for after the close ends at once, like everything before it.
            if (parar || cancelado) cancelar_todo();
            for (const auto& v : hechas) al_verificada(v);

            auto ahora = reloj::now();
            if (!cancelado) {
                // This pass only queues. Starting an attempt here could end the file at once and
                // erase it from vivas in the middle of the iteration.
                for (auto& [id, t] : vivas)
                    if (t->reintentar_en && *t->reintentar_en <= ahora) {
                        t->reintentar_en.reset();
                        listas.push_back(t.get());
                    }
                while (activas < limite_activas && !listas.empty()) {
                    Transferencia* t = listas.front();
                    listas.pop_front();
                    iniciar_intento(*t);
                }
            }

            int corriendo = 0;
            curl_multi_perform(multi, &corriendo);
            int quedan = 0;
            while (CURLMsg* m = curl_multi_info_read(multi, &quedan)) {
                if (m->msg != CURLMSG_DONE) continue;
                Transferencia* t = nullptr;
                curl_easy_getinfo(m->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&t));
                // The result is read before fin_intento runs, because removing the handle
                // invalidates the message m points to.
                if (t) fin_intento(*t, m->data.result);
            }
            ahora = reloj::now();
            // After curl_multi_perform, so bytes that had just arrived count as activity and a
            // transfer that finished is not judged stalled.
            vigilar_estancadas(ahora);

            if (ultimo) {
                avisar(ahora, true);
                {
                    const std::lock_guard bloqueo(mutex);
                    ultimo_hecho = true;
                }
                // Ordinary notices stop once the last one has gone out; after terminar returns,
                // al_progreso is not called again.
                cambio.notify_all();
            } else if (algo_encargado && (!ultimo_aviso || ahora - *ultimo_aviso >= ajustes.periodo_progreso)) {
                bool hecho;
                {
                    const std::lock_guard bloqueo(mutex);
                    hecho = ultimo_hecho;
                }
                if (!hecho) {
                    // Stamped as it goes out, so that a slow turn never brings two calls closer.
                    ultimo_aviso = reloj::now();
                    avisar(*ultimo_aviso, false);
                }
            }

            milliseconds espera = LATIDO;
            // Sleeps until the earliest of LATIDO, the next due retry and libcurl's own timer.
            // curl_multi_timeout gives -1 when libcurl has no timer, which must not be passed on,
            // as a negative wait is not a duration.
            for (const auto& [id, t] : vivas)
                if (t->reintentar_en)
                    espera = std::min(espera, std::max(milliseconds(0), std::chrono::duration_cast<milliseconds>(*t->reintentar_en - ahora)));
            long curl_espera = 0;
            curl_multi_timeout(multi, &curl_espera);
            if (curl_espera >= 0) espera = std::min(espera, milliseconds(curl_espera));
            curl_multi_poll(multi, nullptr, 0, static_cast<int>(espera.count()), nullptr);
        }
        // Reached only through salir. Files still alive get no entry in terminadas, so no caller
        // may be waiting in esperar when the engine is destroyed.
        for (auto& [id, t] : vivas) {
            soltar_intento(*t);
            if (t->archivo.is_open()) t->archivo.close();
            std::error_code ec;
            fs::remove(t->temporal, ec);
        }
        vivas.clear();
    }

    void vigilar_estancadas(reloj::time_point ahora) {
        // Collected first, because fin_intento may erase entries from vivas and invalidate the
        // iterator.
        std::vector<Transferencia*> vencidas;
        for (auto& [id, t] : vivas)
            if (t->intento && t->intento->agotada(ahora)) vencidas.push_back(t.get());
        for (Transferencia* t : vencidas) {
            t->intento->marcar_agotada();
            fin_intento(*t, CURLE_OPERATION_TIMEDOUT);
        }
    }

    // Ends every live file with a result, so that callers blocked in esperar return. Setting
    // cancelado first keeps terminar_archivo from logging one failure per file. It runs again on
    // later turns, which ends orders that arrive after the cancel.
    void cancelar_todo() {
        cancelado = true;
        std::vector<Transferencia*> todas;
        for (auto& [id, t] : vivas) todas.push_back(t.get());
        for (Transferencia* t : todas) {
            soltar_intento(*t);
            if (t->archivo.is_open()) t->archivo.close();
            terminar_archivo(*t, fallo(TipoFallo::conexion, "la descarga se detuvo al cerrar el launcher"));
        }
        listas.clear();
    }

    void verificar_bucle() {
        while (true) {
            Verificacion v;
            {
                std::unique_lock bloqueo(mutex);
                // salir is tested before the queue, so on shutdown queued files are left unchecked
                // and the destructor deletes their temporaries.
                cambio.wait(bloqueo, [&] { return salir || !por_verificar.empty(); });
                if (salir) return;
                v = std::move(por_verificar.front());
                por_verificar.pop_front();
            }
            Verificada r{v.id, std::nullopt, std::nullopt};
            try {
                if (v.comprobar) r.rechazo = v.comprobar(v.temporal);
            } catch (...) {
                // A check that throws counts as a refusal, so a file that could not be checked
                // does not reach its destination.
                r.rechazo = "no se pudo comprobar lo descargado";
            }
            if (!r.rechazo) {
                std::error_code ec;
                // The destination is replaced here, before the engine reports the end: a caller
                // whose esperar returned success finds the file in place.
                fs::rename(v.temporal, v.destino, ec);
                if (ec) r.fallo_local = fallo(TipoFallo::archivo_local, "no se pudo reemplazar " + texto_de_ruta(v.destino));
            }
            {
                const std::lock_guard bloqueo(mutex);
                verificadas.push_back(std::move(r));
            }
            despertar();
        }
    }
};

MotorDescargas::MotorDescargas(AjustesDescargas ajustes) : impl_(std::make_unique<Impl>(std::move(ajustes))) {
    auto& m = *impl_;
    m.limite_activas = std::max<std::size_t>(m.ajustes.conexiones_http1, 1);
    m.multi_propio = curl::nuevo_multi();
    m.multi = m.multi_propio.get();
    curl_multi_setopt(m.multi, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
    curl_multi_setopt(m.multi, CURLMOPT_MAX_CONCURRENT_STREAMS, static_cast<long>(std::max<std::size_t>(m.ajustes.en_curso_http2, 1)));
    // Also fixed at the HTTP/1.1 limit for the life of the engine; under HTTP/2, more transfers
    // share these connections as streams.
    curl_multi_setopt(m.multi, CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(m.limite_activas));
    m.compartido = curl_share_init();
    // DNS answers and TLS sessions are shared between handles to shorten later connections. No
    // lock callbacks are set, as only the engine's thread runs transfers with it. Without a share
    // object downloads still work.
    if (m.compartido) {
        curl_share_setopt(m.compartido, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(m.compartido, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    // The threads start last, since they use the members set above at once.
    m.hilo = std::thread([&m] { m.bucle(); });
    m.verificador = std::thread([&m] { m.verificar_bucle(); });
}

MotorDescargas::~MotorDescargas() {
    auto& m = *impl_;
    {
        // Set under the mutex so the verifier cannot miss it between testing its condition and
        // going to sleep. The condition variable wakes the verifier and despertar wakes the
        // engine, which sleeps in curl_multi_poll.
        const std::lock_guard bloqueo(m.mutex);
        m.salir = true;
    }
    m.cambio.notify_all();
    m.despertar();
    // A check in progress runs to its end before this returns. The queue below is read without the
    // mutex because both threads are gone by then.
    if (m.verificador.joinable()) m.verificador.join();
    if (m.hilo.joinable()) m.hilo.join();
    // Files checked but never handed back: nobody will take them.
    for (const auto& v : m.por_verificar) {
        std::error_code ec;
        fs::remove(v.temporal, ec);
    }
    if (m.compartido) curl_share_cleanup(m.compartido);
}

std::size_t MotorDescargas::encargar(EncargoDescarga encargo) {
    auto& m = *impl_;
    auto t = std::make_unique<Impl::Transferencia>();
    t->encargo = std::move(encargo);
    std::size_t id;
    {
        const std::lock_guard bloqueo(m.mutex);
        id = m.siguiente_id++;
        t->id = id;
        t->temporal = t->encargo.destino;
        // The temporary file sits beside its destination, so the final rename stays within one
        // directory. The random suffix keeps two orders for the same destination from writing to
        // the same file.
        t->temporal += ".descarga-" + sufijo_aleatorio(m.gen_nombres);
        ++m.balance.archivos;
        if (!m.primer_pedido) m.primer_pedido = reloj::now();
        // An unusable address ends here without reaching the engine, yet gets an id and a result
        // like any other order and counts in the balance.
        if (!analizar_url_https(t->encargo.url)) {
            m.terminadas[id] = FinDescarga{fallo(TipoFallo::direccion_no_valida, "dirección no válida: " + t->encargo.url), 0};
            m.cambio.notify_all();
            return id;
        }
        m.nuevas.push_back(std::move(t));
    }
    m.despertar();
    return id;
}

// Blocks until the file ends and takes the result out, so each id can be waited for once: a second
// call, or one after consultar returned it, would not wake.
FinDescarga MotorDescargas::esperar(std::size_t id) {
    auto& m = *impl_;
    std::unique_lock bloqueo(m.mutex);
    m.cambio.wait(bloqueo, [&] { return m.terminadas.count(id) != 0; });
    FinDescarga fin = std::move(m.terminadas[id]);
    m.terminadas.erase(id);
    return fin;
}

// Never waits; nullopt covers a file still under way, an unknown id and a result already taken.
std::optional<FinDescarga> MotorDescargas::consultar(std::size_t id) {
    auto& m = *impl_;
    const std::lock_guard bloqueo(m.mutex);
    const auto it = m.terminadas.find(id);
    if (it == m.terminadas.end()) return std::nullopt;
    FinDescarga fin = std::move(it->second);
    m.terminadas.erase(it);
    return fin;
}

// Asks for the last progress notice, waits until it is out and returns the balance. It does not
// wait for files still under way, so results should be collected first. With nothing ordered it
// returns at once, without a notice or a log line.
BalanceDescargas MotorDescargas::terminar() {
    auto& m = *impl_;
    BalanceDescargas b;
    {
        std::unique_lock bloqueo(m.mutex);
        if (m.balance.archivos == 0) return b;
        m.pedir_ultimo = true;
    }
    m.despertar();
    {
        std::unique_lock bloqueo(m.mutex);
        m.cambio.wait(bloqueo, [&] { return m.ultimo_hecho; });
        b = m.balance;
        b.bytes = m.llegados.load();
        if (m.primer_pedido && m.ultimo_fin && *m.ultimo_fin > *m.primer_pedido)
            b.duracion = std::chrono::duration_cast<milliseconds>(*m.ultimo_fin - *m.primer_pedido);
    }
    // Runs on the caller's thread, whereas the engine logs from its own, so ajustes.anotar has to
    // accept calls from both. The label is already in the line.
    if (m.ajustes.anotar) m.ajustes.anotar(linea_balance(m.ajustes.etiqueta, b));
    return b;
}

std::string linea_balance(const std::string& etiqueta, const BalanceDescargas& b) {
    const double s = static_cast<double>(b.duracion.count()) / 1000.0;
    // 3000000 bytes in 1500 ms give 2000000 bytes/s. With no measured duration the byte count
    // itself stands in, which avoids a division by zero.
    const auto media = s > 0 ? static_cast<std::uint64_t>(static_cast<double>(b.bytes) / s) : b.bytes;
    return etiqueta + " Descargados " + std::to_string(b.bytes) + " bytes (" + std::to_string(b.archivos) +
           (b.archivos == 1 ? " archivo" : " archivos") + ") en " + segundos_texto(b.duracion) + " s, " +
           std::to_string(media) + " bytes/s de media";
}

// The typeof test makes the script do nothing on a page that does not define actualizarDescarga,
// instead of raising an error there.
std::string script_progreso_descarga(const ProgresoDescargas& p) {
    return "if (typeof actualizarDescarga === \"function\") " +
           script_llamada("actualizarDescarga", {static_cast<std::int64_t>(p.recibidos), static_cast<std::int64_t>(p.total),
                                                 static_cast<std::int64_t>(p.bytes_por_segundo), p.segundos_restantes,
                                                 std::string_view(p.reintento)});
}

}  // namespace zenth::web
