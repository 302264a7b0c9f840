#include "launcher/web/curl_comun.h"

#include <algorithm>
#include <charconv>
#include <mutex>

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "launcher/constantes.h"
#include "launcher/platform/almacen_certificados.h"
#include "launcher/platform/red.h"

namespace zenth::web::curl {
namespace {

// The body of an answer outside 200-299 is read and dropped so that an HTTP/1.1 connection stays
// usable; one larger than this is not worth the wait and ends the connection instead.
constexpr std::uint64_t LIMITE_CUERPO_DESCARTADO = 64 * 1024;

// Keep-alive probes: a connection that a home router dropped in silence is noticed while a
// download waits on it, not only when the wait's own bound runs out.
constexpr long SONDEO_INACTIVA_S = 30;
constexpr long SONDEO_INTERVALO_S = 10;

std::string milisegundos(std::chrono::milliseconds t) { return std::to_string(t.count()) + " ms"; }

bool igual_sin_caso(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto minuscula = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (minuscula(a[i]) != minuscula(b[i])) return false;
    }
    return true;
}

std::string_view sin_blancos(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

FalloTransferencia fallo(TipoFallo tipo, std::string descripcion, bool transitorio, int estado = 0) {
    return FalloTransferencia{FalloWeb{tipo, std::move(descripcion), estado}, transitorio};
}

bool estado_transitorio(int estado) {
    switch (estado) {
        case 408: case 429: case 500: case 502: case 503: case 504: return true;
        default: return false;
    }
}

// libcurl would write the connection's TLS secrets to any file the SSLKEYLOGFILE variable names;
// the verification request carries the launcher's key, so no variable may open that door.
CURLcode sin_registro_de_secretos(CURL*, void* contexto, void*) {
    SSL_CTX_set_keylog_callback(static_cast<SSL_CTX*>(contexto), nullptr);
    return CURLE_OK;
}

}  // namespace

std::string agente_por_defecto() {
    std::string agente = "zenth-launcher/";
    agente += VERSION_LAUNCHER;
    return agente;
}

void iniciar() {
    static std::once_flag una_vez;
    std::call_once(una_vez, [] {
        plataforma::preparar_red();
        curl_global_init(CURL_GLOBAL_DEFAULT);
    });
}

bool Lista::anadir(const std::string& linea) {
    curl_slist* nueva = curl_slist_append(lista_.get(), linea.c_str());
    if (!nueva) return false;
    lista_.release();
    lista_.reset(nueva);
    return true;
}

Easy nuevo_easy(const Despliegue& d, std::chrono::milliseconds limite_conexion) {
    iniciar();
    Easy e{curl_easy_init()};
    if (!e) return e;
    CURL* c = e.get();
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, &sin_registro_de_secretos);
    if (!d.CA_CERTIFICADOS.empty()) {
        // Exactly this bundle: the system's folder of roots would widen it.
        curl_easy_setopt(c, CURLOPT_CAINFO, d.CA_CERTIFICADOS.c_str());
        curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
    } else {
        plataforma::confiar_en_almacen_del_sistema(c);
    }
    // An empty proxy turns off the proxy variables of the environment too: the launcher's traffic
    // goes where its deployment says.
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    // The threaded resolver needs no alarm; signals belong to the program, not to a library.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(1, limite_conexion.count())));
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    // The bytes as sent: no Accept-Encoding is offered and nothing is decoded, so the announced
    // length is what arrives.
    curl_easy_setopt(c, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl_easy_setopt(c, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(c, CURLOPT_TCP_KEEPIDLE, SONDEO_INACTIVA_S);
    curl_easy_setopt(c, CURLOPT_TCP_KEEPINTVL, SONDEO_INTERVALO_S);
    // Paths are encoded by us, exactly once; "." and ".." segments travel as written.
    curl_easy_setopt(c, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, agente_por_defecto().c_str());
    return e;
}

Multi nuevo_multi() {
    iniciar();
    return Multi{curl_multi_init()};
}

// --- headers -----------------------------------------------------------------------------------

bool Cabeceras::leer_linea(std::string_view linea) {
    if (completas) return false;
    while (!linea.empty() && (linea.back() == '\n' || linea.back() == '\r')) linea.remove_suffix(1);
    if (linea.size() >= 5 && linea.substr(0, 5) == "HTTP/") {
        *this = Cabeceras{};
        const size_t espacio = linea.find(' ');
        if (espacio != std::string_view::npos) {
            const auto codigo = linea.substr(espacio + 1, 3);
            if (codigo.size() == 3 && std::all_of(codigo.begin(), codigo.end(), [](char c) { return c >= '0' && c <= '9'; }))
                estado = (codigo[0] - '0') * 100 + (codigo[1] - '0') * 10 + (codigo[2] - '0');
        }
        return false;
    }
    if (linea.empty()) {
        // An interim answer's headers end too; the final answer's status line comes next.
        if (estado < 200) return false;
        completas = true;
        return true;
    }
    const size_t dos_puntos = linea.find(':');
    if (dos_puntos == std::string_view::npos) return false;
    const std::string_view nombre = linea.substr(0, dos_puntos);
    const std::string_view valor = sin_blancos(linea.substr(dos_puntos + 1));
    if (igual_sin_caso(nombre, "Content-Length")) {
        std::uint64_t n = 0;
        const auto r = std::from_chars(valor.data(), valor.data() + valor.size(), n);
        if (!valor.empty() && r.ec == std::errc{} && r.ptr == valor.data() + valor.size())
            longitud = n;
        else
            longitud.reset();
    } else if (igual_sin_caso(nombre, "ETag")) {
        etag = valor;
    } else if (igual_sin_caso(nombre, "Last-Modified")) {
        ultima_modificacion = valor;
    } else if (igual_sin_caso(nombre, "Content-Range")) {
        rango_contenido = valor;
    } else if (igual_sin_caso(nombre, "Retry-After")) {
        reintentar_tras = valor;
    }
    return false;
}

// --- one transfer ------------------------------------------------------------------------------

Transferencia::Transferencia(const Despliegue& d, std::string_view url, std::chrono::milliseconds limite,
                             Receptor receptor)
    : receptor_(std::move(receptor)), limite_(limite), url_(url), ca_(d.CA_CERTIFICADOS) {
    const auto dir = analizar_url_https(url);
    if (!dir) {
        fallo_previo_ = FalloWeb{TipoFallo::direccion_no_valida, "dirección no válida: " + url_, 0};
        return;
    }
    host_ = dir->host;
    destino_ = dir->host + ":" + std::to_string(dir->puerto);
    easy_ = nuevo_easy(d, limite);
    if (!easy_) {
        fallo_previo_ = FalloWeb{TipoFallo::tls, "no se pudo preparar TLS", 0};
        return;
    }
    // libcurl gets the address as analizar_url_https understood it, so both agree on where it goes.
    const bool ipv6 = dir->host.find(':') != std::string::npos;
    const std::string direccion = "https://" + (ipv6 ? "[" + dir->host + "]" : dir->host) + ":" +
                                  std::to_string(dir->puerto) + dir->ruta;
    CURL* c = easy_.get();
    curl_easy_setopt(c, CURLOPT_URL, direccion.c_str());
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &Transferencia::al_llegar_cabecera);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Transferencia::al_llegar_cuerpo);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &Transferencia::al_progresar);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_PREREQFUNCTION, &Transferencia::al_conectar);
    curl_easy_setopt(c, CURLOPT_PREREQDATA, this);
}

void Transferencia::anadir_cabecera(const std::string& linea) {
    if (!easy_) return;
    cabeceras_peticion_.anadir(linea);
    curl_easy_setopt(easy_.get(), CURLOPT_HTTPHEADER, cabeceras_peticion_.get());
}

void Transferencia::usar_post(std::string cuerpo) {
    if (!easy_) return;
    cuerpo_post_ = std::move(cuerpo);
    curl_easy_setopt(easy_.get(), CURLOPT_POSTFIELDS, cuerpo_post_.data());
    curl_easy_setopt(easy_.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(cuerpo_post_.size()));
}

reloj::time_point Transferencia::vence() const {
    if (!conectada_) return reloj::time_point::max();
    return ultima_actividad_ + limite_;
}

void Transferencia::actividad() { ultima_actividad_ = reloj::now(); }

int Transferencia::al_conectar(void* yo, char*, char*, int, int) {
    auto& t = *static_cast<Transferencia*>(yo);
    t.conectada_ = true;
    t.actividad();
    return CURL_PREREQFUNC_OK;
}

std::size_t Transferencia::al_llegar_cabecera(char* datos, std::size_t, std::size_t n, void* yo) {
    auto& t = *static_cast<Transferencia*>(yo);
    t.actividad();
    t.peticion_enviada_ = true;
    try {
        if (t.cabeceras_.leer_linea(std::string_view(datos, n)) && t.cabeceras_.es_2xx() && t.receptor_.al_empezar) {
            t.fallo_receptor_ = t.receptor_.al_empezar(t.cabeceras_);
            if (t.fallo_receptor_) return 0;
        }
    } catch (...) {
        return 0;
    }
    return n;
}

std::size_t Transferencia::al_llegar_cuerpo(char* datos, std::size_t, std::size_t n, void* yo) {
    auto& t = *static_cast<Transferencia*>(yo);
    t.actividad();
    if (!t.cabeceras_.es_2xx()) {
        t.descartados_ += n;
        return t.descartados_ > LIMITE_CUERPO_DESCARTADO ? 0 : n;
    }
    t.recibidos_ += n;
    if (!t.receptor_.al_recibir) return n;
    try {
        t.fallo_receptor_ = t.receptor_.al_recibir(datos, n);
    } catch (...) {
        return 0;
    }
    return t.fallo_receptor_ ? 0 : n;
}

int Transferencia::al_progresar(void* yo, curl_off_t, curl_off_t bajado, curl_off_t, curl_off_t subido) {
    auto& t = *static_cast<Transferencia*>(yo);
    if (bajado != t.visto_bajado_ || subido != t.visto_subido_) {
        t.visto_bajado_ = bajado;
        t.visto_subido_ = subido;
        t.actividad();
    }
    if (t.conectada_ && subido >= static_cast<curl_off_t>(t.cuerpo_post_.size())) t.peticion_enviada_ = true;
    // A loop of many transfers that polls seldom still ends a stalled one here.
    if (t.agotada(reloj::now())) {
        t.marcar_agotada();
        return 1;
    }
    return 0;
}

std::optional<FalloTransferencia> fallo_de(const Transferencia& t, CURLcode codigo) {
    if (t.fallo_previo_) return FalloTransferencia{*t.fallo_previo_, false};
    if (t.fallo_receptor_) return FalloTransferencia{*t.fallo_receptor_, false};
    const Cabeceras& c = t.cabeceras_;
    if (c.completas && !c.es_2xx())
        return fallo(TipoFallo::estado_http, "el servidor respondió con el estado HTTP " + std::to_string(c.estado),
                     estado_transitorio(c.estado), c.estado);
    const std::string& destino = t.destino_;
    const std::string limite = milisegundos(t.limite_);
    if (t.agotada_) {
        if (!t.peticion_enviada_)
            return fallo(TipoFallo::tiempo_agotado,
                         "se agotó el tiempo al enviar la petición a " + destino + " (" + limite + ")", true);
        return fallo(TipoFallo::tiempo_agotado,
                     "se agotó el tiempo de espera de datos de " + destino + " (" + limite + ")", true);
    }
    const bool incompleto = c.completas && c.longitud && t.recibidos_ < *c.longitud;
    const auto cuerpo_incompleto = [&] {
        return fallo(TipoFallo::cuerpo_incompleto,
                     "respuesta incompleta: llegaron " + std::to_string(t.recibidos_) + " de " +
                         std::to_string(*c.longitud) + " bytes anunciados",
                     true);
    };
    // TCP was up (a refused connection is CURLE_COULDNT_CONNECT) but the connection never became
    // ready for the request: what broke was the TLS handshake.
    const bool en_el_saludo = !t.conectada_ && (codigo == CURLE_RECV_ERROR || codigo == CURLE_SEND_ERROR ||
                                                codigo == CURLE_GOT_NOTHING);
    if (en_el_saludo) return fallo(TipoFallo::tls, "falló el saludo TLS con " + destino, true);
    switch (codigo) {
        case CURLE_OK:
            // libcurl reports a short body on a closed connection itself; this also covers one
            // whose end it took for complete.
            if (incompleto) return cuerpo_incompleto();
            return std::nullopt;
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
            return fallo(TipoFallo::direccion_no_valida, "dirección no válida: " + t.url_, false);
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
            return fallo(TipoFallo::conexion,
                         "no se pudo conectar con " + destino + " (conexión rechazada o servidor inalcanzable)", true);
        case CURLE_OPERATION_TIMEDOUT:
            // Only the connection has a time-out of libcurl's own. libcurl counts a new connection
            // once TCP is up, before the TLS handshake: that tells the handshake's wait from the
            // connection's (its connect time is only recorded for a finished handshake).
            if (long conexiones = 0;
                curl_easy_getinfo(t.easy(), CURLINFO_NUM_CONNECTS, &conexiones) == CURLE_OK && conexiones > 0)
                return fallo(TipoFallo::tiempo_agotado,
                             "se agotó el tiempo del saludo TLS con " + destino + " (" + limite + ")", true);
            return fallo(TipoFallo::tiempo_agotado,
                         "se agotó el tiempo de conexión con " + destino + " (" + limite + ")", true);
        case CURLE_SSL_CONNECT_ERROR:
            return fallo(TipoFallo::tls, "falló el saludo TLS con " + destino, true);
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CRL_BADFILE:
            return fallo(TipoFallo::tls, "no se pudieron cargar los certificados de confianza de " + t.ca_, false);
        case CURLE_PEER_FAILED_VERIFICATION: {
            // libcurl records OpenSSL's verdict on the chain when the chain fails; when the chain
            // passed and its own host-name check refused, the result is still the "unspecified"
            // it starts every handshake with.
            long v = X509_V_OK;
            curl_easy_getinfo(t.easy(), CURLINFO_SSL_VERIFYRESULT, &v);
            if (v != X509_V_OK && v != X509_V_ERR_UNSPECIFIED)
                return fallo(TipoFallo::tls, "el certificado de " + destino + " no es de confianza (" +
                                                 X509_verify_cert_error_string(v) + ")",
                             false);
            return fallo(TipoFallo::tls, "el certificado del servidor no corresponde a " + t.host_, false);
        }
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_USE_SSL_FAILED:
            return fallo(TipoFallo::tls, "falló el saludo TLS con " + destino, false);
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
        case CURLE_GOT_NOTHING:
            if (incompleto) return cuerpo_incompleto();
            return fallo(TipoFallo::conexion, "la conexión con " + destino + " se cortó durante la respuesta", true);
        case CURLE_SEND_ERROR:
            return fallo(TipoFallo::conexion, "la conexión con " + destino + " se cortó al enviar la petición", true);
        default:
            return fallo(TipoFallo::conexion, "fallo de red con " + destino + " (" + curl_easy_strerror(codigo) + ")",
                         false);
    }
}

// --- the loop of a single request --------------------------------------------------------------

CURLcode completar(CURLM* multi, Transferencia& t) {
    if (curl_multi_add_handle(multi, t.easy()) != CURLM_OK) return CURLE_FAILED_INIT;
    CURLcode codigo = CURLE_OK;
    for (;;) {
        int activas = 0;
        if (curl_multi_perform(multi, &activas) != CURLM_OK) {
            codigo = CURLE_OUT_OF_MEMORY;
            break;
        }
        bool terminada = false;
        int quedan = 0;
        while (CURLMsg* m = curl_multi_info_read(multi, &quedan)) {
            if (m->msg == CURLMSG_DONE && m->easy_handle == t.easy()) {
                codigo = m->data.result;
                terminada = true;
            }
        }
        if (terminada) break;
        const auto ahora = reloj::now();
        if (t.agotada(ahora)) {
            t.marcar_agotada();
            codigo = CURLE_OPERATION_TIMEDOUT;
            break;
        }
        // Wake up when the wait would run out, so that a bound of a fraction of a second holds.
        auto espera = PASO_SONDEO;
        const auto vence = t.vence();
        if (vence != reloj::time_point::max())
            espera = std::clamp(std::chrono::ceil<std::chrono::milliseconds>(vence - ahora),
                                std::chrono::milliseconds(1), PASO_SONDEO);
        if (curl_multi_poll(multi, nullptr, 0, static_cast<int>(espera.count()), nullptr) != CURLM_OK) {
            codigo = CURLE_OUT_OF_MEMORY;
            break;
        }
    }
    curl_multi_remove_handle(multi, t.easy());
    return codigo;
}

std::optional<FalloTransferencia> ejecutar(Transferencia& t) {
    if (t.fallo_previo()) return fallo_de(t, CURLE_OK);
    const Multi multi = nuevo_multi();
    if (!multi) return FalloTransferencia{FalloWeb{TipoFallo::tls, "no se pudo preparar TLS", 0}, false};
    return fallo_de(t, completar(multi.get(), t));
}

}  // namespace zenth::web::curl
