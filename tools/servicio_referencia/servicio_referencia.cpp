/*
 * Runs an in-process HTTPS server that answers player checks, a file list with hashes, a version
 * document, the launcher with its signature and update files, and that can spoil chosen answers on
 * demand. A request reaches atender() on a worker thread, which logs it, builds the ordinary
 * answer from the configured state, takes at most one matching fault and sends the body through a
 * content provider able to cut, stall, reset or slow it. The public methods change or read that
 * same state from the caller's threads, so it is shared under one mutex, with a second one for
 * file digests. Construction makes keys and certificates, binds, starts the listening thread and
 * returns once it runs; stopping wakes the stalled workers first and then joins. A small separate
 * class holds a loopback port on which nothing listens.
 */
#include "tools/servicio_referencia/servicio_referencia.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include <httplib.h>  // on Windows it brings Winsock (and starts it)

#ifdef _WIN32
#define SHUT_RDWR SD_BOTH
#define SOCK_CLOEXEC 0  // Windows sockets are not inherited unless asked
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/sockios.h>  // SIOCOUTQ
#endif
// The code below uses the Windows name for closing a socket, so on POSIX systems that name maps to
// plain close.
#define closesocket close
#endif

#include <openssl/ssl.h>

#include "tools/servicio_referencia/cripto.h"

namespace zenth::referencia {
namespace fs = std::filesystem;
namespace {

// Header names and range units are compared this way because HTTP treats them as case-insensitive.
// The casts to unsigned char are needed: tolower has undefined behaviour for negative values other
// than EOF, which a plain char holding a byte above 127 may give.
bool iguales_sin_mayusculas(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        if (std::tolower(x) != std::tolower(y)) return false;
    }
    return true;
}

// Gives -1 for a character that is not a hex digit, so callers test for a value of zero or more
// before using it.
int valor_hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes form encoding: "+" becomes a space and "%4A" becomes 4 * 16 + 10 = 74, the letter J. A
// percent sign without two hex digits after it is kept as it stands, so "50%" comes out unchanged
// instead of failing.
std::string decodificar_formulario(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && valor_hex(s[i + 1]) >= 0 && valor_hex(s[i + 2]) >= 0) {
            out += static_cast<char>(valor_hex(s[i + 1]) * 16 + valor_hex(s[i + 2]));
            // Skips the two digits just used; the loop's own increment then passes the percent
            // sign.
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Hashes the file in pieces of 1 MiB, so its size never decides how much memory is used. Throws
// when the file cannot be opened.
std::string sha256_archivo(const fs::path& ruta) {
    std::ifstream in(ruta, std::ios::binary);
    if (!in) throw std::runtime_error("no se puede leer " + ruta.string());
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    std::vector<char> buf(1 << 20);
    while (in) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        // The last read usually comes up short and sets the stream's fail state, yet its bytes
        // still count: gcount() is checked rather than the stream, or the tail of the file would
        // be left out of the digest.
        if (in.gcount() > 0) EVP_DigestUpdate(ctx, buf.data(), static_cast<size_t>(in.gcount()));
    }
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_DigestFinal_ex(ctx, md, &n);
    EVP_MD_CTX_free(ctx);
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < n; ++i) {
        out += HEX[md[i] >> 4];
        out += HEX[md[i] & 0x0F];
    }
    return out;
}

// Where the bytes of an answer come from.
struct Fuente {
    // Shared and const, so an answer still being sent keeps its bytes alive and unchanged after a
    // setter has put other content in their place.
    std::shared_ptr<const std::string> texto;  // either this
    fs::path archivo;                          // or this
    // Size of the whole source, not of the part sent. For a folder file it is read once, when the
    // answer is chosen, and the length, the ranges and the cached digest all go by it.
    size_t tamano = 0;
    // A file as a static host serves it: ranges and validators apply.
    bool estatico = false;
    std::string etag;        // strong, quoted; filled for folder files once the answer is chosen
    std::string modificado;  // Last-Modified, an HTTP date
};

// The size is taken before the string is moved from. The source is left non-static, so atender()
// applies no ranges and sends no validators for it.
Fuente fuente_texto(std::string s) {
    Fuente f;
    f.tamano = s.size();
    f.texto = std::make_shared<const std::string>(std::move(s));
    return f;
}

// Bytes held in memory and served as a file.
struct ArchivoMemoria {
    std::shared_ptr<const std::string> datos;
    std::string etag;
    std::chrono::system_clock::time_point modificado;
};

// The first 16 hex digits (64 bits) of the digest, inside the quotes an entity tag needs. Equal
// bytes give an equal tag, so putting the same content again keeps the tag while its date may move
// on.
std::string etag_de_digesto(std::string_view sha256_hex) { return "\"" + std::string(sha256_hex.substr(0, 16)) + "\""; }

// IMF-fixdate, the one form HTTP dates are sent in; written by hand so no locale can change it.
std::string fecha_http(std::chrono::system_clock::time_point t) {
    const std::time_t segundos = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
#ifdef _WIN32
    gmtime_s(&tm, &segundos);
#else
    gmtime_r(&segundos, &tm);
#endif
    static constexpr const char* DIAS[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* MESES[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char buf[40];
    // The modulo keeps each index inside its table whatever the fields hold. The time was broken
    // down as UTC above, which the fixed "GMT" relies on.
    std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", DIAS[tm.tm_wday % 7], tm.tm_mday,
                  MESES[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

// Wraps new content with its validators. `anterior` is the entry about to be replaced, or null for
// a first one; it is only read here, so callers can pass the very object they then assign the
// result to.
ArchivoMemoria archivo_memoria(std::string contenido, const ArchivoMemoria* anterior) {
    ArchivoMemoria a;
    // The digest must come before the move on the next line, which leaves `contenido` without its
    // bytes.
    a.etag = etag_de_digesto(sha256_hex(contenido));
    a.datos = std::make_shared<const std::string>(std::move(contenido));
    // Whole seconds, as the header says them; a later second than the bytes replaced, so that an
    // If-Range holding the old date never matches the new bytes.
    a.modificado = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
    // Three replacements within second 10 are dated 10, 11 and 12: each goes one second past the
    // one before it, even if that runs ahead of the clock.
    if (anterior != nullptr && a.modificado <= anterior->modificado)
        a.modificado = anterior->modificado + std::chrono::seconds(1);
    return a;
}

// Shares the bytes instead of copying them, so it is cheap enough to call with the service's mutex
// held, and marks the source static so that ranges and validators apply.
Fuente fuente_archivo_memoria(const ArchivoMemoria& a) {
    Fuente f;
    f.texto = a.datos;
    f.tamano = a.datos->size();
    f.estatico = true;
    f.etag = a.etag;
    f.modificado = fecha_http(a.modificado);
    return f;
}

// An answer before ranges and most of the fault's effects are applied. The defaults suit the JSON
// answers; those that serve files set their own type.
struct Respuesta {
    int estado = 200;
    std::string tipo = "application/json";
    Fuente fuente;
};

Respuesta respuesta_json(int estado, const json& j) {
    Respuesta r;
    r.estado = estado;
    r.fuente = fuente_texto(j.dump());
    return r;
}

// Trims spaces and tabs at both ends. The result is a view into the caller's text and must not
// outlive it.
std::string_view sin_espacios(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Decimal digits, saturating (a first byte beyond any size is simply past the end).
std::optional<std::uint64_t> numero(std::string_view s) {
    if (s.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (const char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
        // The test is made before multiplying, because unsigned overflow would wrap silently to a
        // small number. Once the maximum is reached, further digits leave it there.
        n = n > (std::numeric_limits<std::uint64_t>::max() - d) / 10 ? std::numeric_limits<std::uint64_t>::max()
                                                                     : n * 10 + d;
    }
    return n;
}

// What a Range header asks of a file of `tamano` bytes.
struct RangoPedido {
    enum Tipo { todo, parte, insatisfacible } tipo = todo;
    std::uint64_t desde = 0, hasta = 0;  // parte: first and last byte, inclusive
};

// Reads one byte range. For a file of 1000 bytes, "bytes=200-" gives 200 to 999, "bytes=-300"
// gives 700 to 999, "bytes=900-5000" is clipped to 900 to 999, and "bytes=1000-" cannot be
// satisfied. A returned `parte` holds desde <= hasta < tamano, which the callers' arithmetic
// relies on.
RangoPedido interpretar_rango(std::string_view valor, std::uint64_t tamano) {
    RangoPedido r;
    valor = sin_espacios(valor);
    const size_t igual = valor.find('=');
    if (igual == std::string_view::npos || !iguales_sin_mayusculas(sin_espacios(valor.substr(0, igual)), "bytes"))
        return r;  // another unit: ignored
    const std::string_view lista = valor.substr(igual + 1);
    if (lista.find(',') != std::string_view::npos) return r;  // several ranges: the whole file
    const std::string_view tramo = sin_espacios(lista);
    const size_t guion = tramo.find('-');
    // From here the answer is pessimistic: each early return below means 416, and only a range
    // that passes the checks is turned into `parte` at the end.
    r.tipo = RangoPedido::insatisfacible;
    if (guion == std::string_view::npos) return r;
    const auto primero = numero(sin_espacios(tramo.substr(0, guion)));
    const std::string_view resto = sin_espacios(tramo.substr(guion + 1));
    const auto ultimo = numero(resto);
    if (!resto.empty() && !ultimo) return r;
    if (primero) {
        if (ultimo && *ultimo < *primero) return r;
        // This also covers an empty file, where no first byte fits, so tamano - 1 below cannot
        // wrap around.
        if (*primero >= tamano) return r;
        r.desde = *primero;
        r.hasta = ultimo ? std::min(*ultimo, tamano - 1) : tamano - 1;
    } else {
        if (!ultimo || *ultimo == 0 || tamano == 0) return r;  // "-" or "-0"
        // A suffix longer than the file means all of it: "-5000" on 1000 bytes starts at 1000 -
        // 1000 = 0. Without the min() the subtraction would wrap.
        r.desde = tamano - std::min(*ultimo, tamano);
        r.hasta = tamano - 1;
    }
    r.tipo = RangoPedido::parte;
    return r;
}

// If-Range: an entity tag compared strongly (a weak one on either side never matches), or a date
// compared exactly with Last-Modified.
bool if_range_coincide(std::string_view valor, const std::string& etag, const std::string& modificado) {
    valor = sin_espacios(valor);
    if (!valor.empty() && (valor.front() == '"' || valor.substr(0, 2) == "W/"))
        return !etag.empty() && etag.compare(0, 2, "W/") != 0 && valor == etag;
    return !modificado.empty() && valor == modificado;
}

// The worker pool, counting what it is handed: the server gives it one task per accepted connection.
class ColaContada : public httplib::TaskQueue {
public:
    ColaContada(size_t hilos, std::atomic<std::uint64_t>& cuenta) : pool_(hilos), cuenta_(cuenta) {}
    void enqueue(std::function<void()> tarea) override {
        ++cuenta_;
        pool_.enqueue(std::move(tarea));
    }
    void shutdown() override { pool_.shutdown(); }

private:
    httplib::ThreadPool pool_;
    std::atomic<std::uint64_t>& cuenta_;
};

// Set while atender() handles a request on this thread: the error handler tells a request the
// library refused before routing from an error answer of the service's own.
thread_local const httplib::Request* g_atendida = nullptr;

// A fault and the path pattern it waits for. The copy kept here is the one whose remaining uses
// are counted down.
struct FallaActiva {
    std::string ruta;
    Falla falla;
};

bool coincide(const std::string& patron, const std::string& ruta) {
    if (patron == "*") return true;
    if (!patron.empty() && patron.back() == '*')
        return ruta.compare(0, patron.size() - 1, patron, 0, patron.size() - 1) == 0;
    return patron == ruta;
}

}  // namespace

// --- PeticionRegistrada ----------------------------------------------------------------------

std::optional<std::string> PeticionRegistrada::cabecera(std::string_view nombre) const {
    for (const auto& [k, v] : cabeceras)
        if (iguales_sin_mayusculas(k, nombre)) return v;
    return std::nullopt;
}

std::size_t PeticionRegistrada::cuenta_cabecera(std::string_view nombre) const {
    return static_cast<std::size_t>(std::count_if(cabeceras.begin(), cabeceras.end(),
                                                  [&](const auto& kv) { return iguales_sin_mayusculas(kv.first, nombre); }));
}

std::optional<std::string> PeticionRegistrada::campo_formulario(std::string_view nombre) const {
    return campo_de_formulario(cuerpo, nombre);
}

// Gives the first field whose decoded name matches: in "nombre=Ana+Paz&x=1", "nombre" gives "Ana
// Paz". A field without "=" gives an empty string, while an absent one gives nullopt, so callers
// can tell the two apart.
std::optional<std::string> campo_de_formulario(std::string_view cuerpo, std::string_view nombre) {
    size_t i = 0;
    // The bound includes the size itself, so an empty body or one ending in "&" yields a last
    // empty pair; substr() at exactly the end is valid. The next step moves past the size and ends
    // the loop.
    while (i <= cuerpo.size()) {
        size_t fin = cuerpo.find('&', i);
        if (fin == std::string_view::npos) fin = cuerpo.size();
        const std::string_view par = cuerpo.substr(i, fin - i);
        const size_t igual = par.find('=');
        // Without "=", `igual` is npos and substr() takes the whole pair as the name. Splitting
        // comes before decoding, so an encoded "&" or "=" stays part of the text.
        const std::string clave = decodificar_formulario(par.substr(0, igual));
        if (clave == nombre)
            return igual == std::string_view::npos ? std::string() : decodificar_formulario(par.substr(igual + 1));
        i = fin + 1;
    }
    return std::nullopt;
}

// Lists a folder tree as rows of relative name and SHA-256. The hashes are a snapshot: files
// changed afterwards do not change rows already made. An unreadable file throws.
json filas_de_carpeta(const fs::path& carpeta, bool barras_invertidas) {
    std::vector<std::pair<std::string, fs::path>> archivos;
    for (const auto& e : fs::recursive_directory_iterator(carpeta)) {
        if (!e.is_regular_file()) continue;
        std::string rel = e.path().lexically_relative(carpeta).generic_string();
        // Only the published name changes its separators; the real path is kept beside it for
        // opening the file.
        if (barras_invertidas) std::replace(rel.begin(), rel.end(), '/', '\\');
        archivos.emplace_back(std::move(rel), e.path());
    }
    // Directory iteration has no fixed order, so sorting by published name makes the same folder
    // give the same rows each time.
    std::sort(archivos.begin(), archivos.end());
    json filas = json::array();
    for (const auto& [rel, ruta] : archivos) filas.push_back({{"file_name", rel}, {"file_hash", sha256_archivo(ruta)}});
    return filas;
}

// --- the service -------------------------------------------------------------------------------

struct ServicioReferencia::Impl {
    Opciones opciones;

    // Key material.
    Clave clave_ca, clave_otra_ca, clave_servidor;
    Certificado ca, otra_ca, cert_valido, cert_otro_host, cert_otra_ca;
    std::string pem_ca;
    FirmanteEd25519 firmante;
    // Read at each handshake by al_saludar() while the caller's thread may be changing it, hence
    // atomic.
    std::atomic<ModoCertificado> modo{ModoCertificado::valido};

    std::unique_ptr<httplib::SSLServer> servidor;
    std::thread hilo;
    int puerto = 0;
    std::atomic<bool> detenido{false};
    std::atomic<std::uint64_t> conexiones{0};

    // Digests of the served folder's files, by path, kept while size and time stay the same.
    struct EtiquetaArchivo {
        std::uintmax_t tamano = 0;
        fs::file_time_type cambio;
        std::string etag;
    };
    // Separate from `m` so that hashing a large file does not hold up the log, the setters or
    // answers that need no digest.
    std::mutex m_etiquetas;
    std::map<fs::path, EtiquetaArchivo> etiquetas;

    // Everything below under m.
    mutable std::mutex m;
    std::condition_variable cv_estancadas;
    // Counts releases rather than holding a flag, so one release frees those waiting at that
    // moment and leaves later stalls waiting for the next one.
    std::uint64_t liberaciones = 0;
    std::string clave_launcher;
    std::set<std::string> registrados;
    std::string mensaje_registrado = "Jugador verificado";
    std::string mensaje_no_registrado = "El jugador no está registrado en la comunidad.";
    json respuesta_whitelist = {{"success", true}, {"data", json::array()}};
    // While empty, a default document pointing at this service's own launcher URL is sent.
    std::optional<json> respuesta_version;
    fs::path carpeta_actualizaciones;
    // Keyed by the decoded path after "/updates/". These entries win over a file of the same name
    // in the folder.
    std::map<std::string, ArchivoMemoria> archivos_memoria;
    std::optional<ArchivoMemoria> lanzador;
    std::optional<ArchivoMemoria> firma_lanzador;
    // The transparent comparison lets bytes_enviados() look up a string_view without building a
    // string.
    std::map<std::string, std::uint64_t, std::less<>> bytes_por_ruta;
    // In order of injection, newest last; tomar_falla() searches from the end.
    std::vector<FallaActiva> fallas;
    // Separate from `cv_estancadas`, so logging a request does not wake stalled workers. Mutable
    // because the const method esperar_peticiones() waits on it.
    mutable std::condition_variable cv_peticiones;
    std::vector<PeticionRegistrada> registro;

    // Takes no lock, which lets respuesta_normal() call it with `m` already held.
    std::string url_base() const {
        const std::string& nombre = opciones.nombre_en_url.empty() ? opciones.host : opciones.nombre_en_url;
        return "https://" + nombre + ":" + std::to_string(puerto);
    }

    // Blocks the worker until a release made after this call, the stop of the service or the
    // configured maximum. The mutex is given up while waiting, so other requests and setters go
    // on.
    void esperar_liberacion() {
        std::unique_lock lock(m);
        // Remembers the count on entry; any other value later means a release has happened, and
        // releases made earlier do not count.
        const auto tanda = liberaciones;
        cv_estancadas.wait_for(lock, opciones.estancamiento_maximo,
                               [&] { return detenido.load() || liberaciones != tanda; });
    }

    // False when the service is stopping.
    bool esperar_pausa(std::chrono::milliseconds pausa) {
        std::unique_lock lock(m);
        return !cv_estancadas.wait_for(lock, pausa, [&] { return detenido.load(); });
    }

    // Takes the newest fault that matches, so a later injection hides an earlier one on the same
    // path. The caller gets a copy and can use it without the lock after the stored one is gone.
    std::optional<Falla> tomar_falla(const std::string& ruta) {
        std::lock_guard lock(m);
        for (auto it = fallas.rbegin(); it != fallas.rend(); ++it) {
            if (!coincide(it->ruta, ruta)) continue;
            Falla f = it->falla;
            // A count of 2 serves two requests and is erased with the second. A count that starts
            // at zero or below is never reduced, so that fault stays until quitar_fallas().
            // std::next(it).base() is the forward iterator to the element `it` refers to, which
            // erase() needs.
            if (it->falla.veces > 0 && --it->falla.veces == 0) fallas.erase(std::next(it).base());
            return f;
        }
        return std::nullopt;
    }

    // Copies the request before taking the lock, which then covers only the push. The log keeps
    // both the raw target and the decoded path; peticiones_a() filters by the latter.
    void registrar(const httplib::Request& req) {
        PeticionRegistrada p;
        p.metodo = req.method;
        p.ruta = req.target;
        p.ruta_decodificada = req.path;
        for (const auto& [k, v] : req.headers) {
            // The library adds the peer's address as pseudo-headers.
            if (k == "REMOTE_ADDR" || k == "REMOTE_PORT" || k == "LOCAL_ADDR" || k == "LOCAL_PORT") continue;
            p.cabeceras.emplace_back(k, v);
        }
        p.cuerpo = req.body;
        std::lock_guard lock(m);
        registro.push_back(std::move(p));
        cv_peticiones.notify_all();
    }

    // Builds the answer an undisturbed service would give, choosing by path with `m` held
    // throughout. That mutex is not recursive, so nothing called from here may lock it. Folder
    // files leave here without validators, because hashing them would keep the lock too long.
    Respuesta respuesta_normal(const httplib::Request& req) {
        const std::string& ruta = req.path;
        const json no_encontrado = {{"success", false}, {"message", "No encontrado"}};
        std::lock_guard lock(m);
        if (ruta == "/api/whitelist.php" && req.method != "POST") return respuesta_json(200, respuesta_whitelist);
        if (ruta == "/api/verificar.php") {
            if (req.method != "POST")
                return respuesta_json(405, {{"success", false}, {"message", "Método no permitido"}});
            // An empty configured key switches the header check off. The check comes before the
            // body is read, so a wrong key gets 403 whether or not the player exists.
            if (!clave_launcher.empty() && req.get_header_value("X-Zenth-Launcher") != clave_launcher)
                return respuesta_json(403, {{"success", false}, {"message", "Acceso denegado"}});
            const auto nombre = campo_de_formulario(req.body, "nombre");
            // Names match exactly as decoded, case included. A missing field and an unknown player
            // get the same 200 with success false.
            if (nombre && registrados.count(*nombre))
                return respuesta_json(200, {{"success", true}, {"message", mensaje_registrado}});
            return respuesta_json(200, {{"success", false}, {"message", mensaje_no_registrado}});
        }
        if (ruta == "/launcher-version.json") {
            return respuesta_json(200, respuesta_version.value_or(json{{"version", "1.0.1"},
                                                                         {"url", url_base() + RUTA_LANZADOR}}));
        }
        if (ruta == RUTA_LANZADOR || ruta == std::string(RUTA_LANZADOR) + ".sig") {
            const bool firma = ruta != RUTA_LANZADOR;
            // A missing signature gives 404 for the ".sig" path only; the launcher itself is still
            // served.
            if (!lanzador || (firma && !firma_lanzador)) return respuesta_json(404, no_encontrado);
            Respuesta r;
            r.tipo = firma ? "text/plain" : "application/octet-stream";
            r.fuente = fuente_archivo_memoria(firma ? *firma_lanzador : *lanzador);
            return r;
        }
        const std::string prefijo = "/updates/";
        if (ruta.compare(0, prefijo.size(), prefijo) == 0) {
            const std::string clave = ruta.substr(prefijo.size());
            Respuesta r;
            r.tipo = "application/octet-stream";
            if (const auto it = archivos_memoria.find(clave); it != archivos_memoria.end()) {
                r.fuente = fuente_archivo_memoria(it->second);
                return r;
            }
            if (!carpeta_actualizaciones.empty() && !clave.empty()) {
                // Normalising first resolves the dots inside the path: "a/../b.txt" becomes
                // "b.txt", while "a/../../x" becomes "../x" and its leading ".." leads to the 404.
                const fs::path rel = fs::path(clave).lexically_normal();
                const bool dentro = rel.is_relative() && !rel.empty() && *rel.begin() != "..";
                std::error_code ec;
                const fs::path ruta_archivo = carpeta_actualizaciones / rel;
                if (dentro && fs::is_regular_file(ruta_archivo, ec)) {
                    r.fuente.archivo = ruta_archivo;
                    r.fuente.estatico = true;
                    r.fuente.tamano = static_cast<size_t>(fs::file_size(ruta_archivo, ec));
                    // If the size cannot be read, for instance because the file vanished after the
                    // check above, control falls through to the 404.
                    if (!ec) return r;
                }
            }
            return respuesta_json(404, no_encontrado);
        }
        return respuesta_json(404, no_encontrado);
    }

    // Ends the connection under the library's feet: whatever it writes next goes nowhere, and the
    // client sees the connection end without an answer.
    static void cortar(const httplib::Request& req) {
        if (req.ssl != nullptr) ::shutdown(SSL_get_fd(req.ssl), SHUT_RDWR);
    }

    // Ends the connection with a reset (RST) rather than an orderly close, as a server that crashed
    // or a middlebox that lost the connection does. A socket sends RST when it is closed with a zero
    // linger time; the library still holds its number and closes it later, so the number is handed
    // an unconnected socket at once (dup2 closes and replaces in one step), on which the library's
    // writes fail and its close is harmless.
    void reiniciar(const SSL* ssl, bool esperar_entrega) {
        if (ssl == nullptr) return;
        const auto fd = SSL_get_fd(ssl);
        if (fd < 0) return;
#ifdef SIOCOUTQ
        // Closing with a zero linger throws away what is still queued: wait until the client's system
        // has acknowledged every byte sent, so the client gets them all before the reset.
        const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        int pendientes = 0;
        // Gives up after 5 seconds, when the service stops or when the count cannot be read, so a
        // client that no longer reads cannot hold the worker for good.
        while (esperar_entrega && !detenido && ::ioctl(fd, SIOCOUTQ, &pendientes) == 0 && pendientes > 0 &&
               std::chrono::steady_clock::now() < fin)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
#else
        // No such count here: the answer went out without Nagle's delay (sin_demora), so on
        // loopback what was written has already reached the client.
        (void)esperar_entrega;
#endif
        linger sin_espera{};
        sin_espera.l_onoff = 1;
        sin_espera.l_linger = 0;
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&sin_espera), sizeof sin_espera);
#ifdef _WIN32
        // No dup2 for sockets: closed, then a new socket made at once takes the freed handle value
        // (the lowest free one), leaving the library a harmless one to close. A connection accepted
        // in that very instant could take it instead and be closed by the library later.
        ::closesocket(static_cast<SOCKET>(fd));
        const SOCKET hueco = ::socket(AF_INET, SOCK_STREAM, 0);
        if (hueco != INVALID_SOCKET && hueco != static_cast<SOCKET>(fd)) ::closesocket(hueco);
#else
        const int hueco = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (hueco >= 0) {
            ::dup2(hueco, fd);
            ::close(hueco);
        }
#endif
    }

    // Small writes go out at once instead of waiting for the client's acknowledgement of the last
    // one (Nagle): a reset must not find the answer's start still queued here.
    static void sin_demora(const SSL* ssl) {
        if (ssl == nullptr) return;
        const int uno = 1;
        ::setsockopt(SSL_get_fd(ssl), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&uno), sizeof uno);
    }

    // A folder file's validators, its digest computed once per size and modification time.
    void validadores_de_archivo(Fuente& f) {
        std::error_code ec;
        // If the time cannot be read the source keeps no validators, and atender() then leaves out
        // both headers.
        const auto cambio = fs::last_write_time(f.archivo, ec);
        if (ec) return;
        f.modificado = fecha_http(std::chrono::time_point_cast<std::chrono::system_clock::duration>(
            std::chrono::file_clock::to_sys(cambio)));
        std::lock_guard lock(m_etiquetas);
        // A first visit creates an empty entry, whose empty tag forces the digest to be computed.
        EtiquetaArchivo& e = etiquetas[f.archivo];
        if (e.etag.empty() || e.tamano != f.tamano || e.cambio != cambio) {
            e.tamano = f.tamano;
            e.cambio = cambio;
            e.etag = etag_de_digesto(sha256_archivo(f.archivo));
        }
        f.etag = e.etag;
    }

    // Adds up body bytes by decoded path. It locks `m`, so it must be called without that mutex
    // held.
    void contar_bytes(const std::string& ruta, size_t n) {
        std::lock_guard lock(m);
        const auto it = bytes_por_ruta.find(ruta);
        if (it != bytes_por_ruta.end())
            it->second += n;
        else
            bytes_por_ruta.emplace(ruta, n);
    }

    // Handles a request from log to body. The order matters: logging comes first, so a request
    // that is then cut or reset still shows up in the log, and the fault is taken after the
    // ordinary answer exists so that it can replace parts of it.
    void atender(const httplib::Request& req, httplib::Response& res) {
        g_atendida = &req;
        // The library's own range handling goes wrong for content providers (see the header); with no
        // parsed ranges left it sends exactly what the provider below is told to. The request object
        // is the library's own non-const local, so this is a plain write.
        const_cast<httplib::Request&>(req).ranges.clear();
        registrar(req);
        Respuesta r = respuesta_normal(req);
        const std::optional<Falla> f = tomar_falla(req.path);
        // Runs with no lock held, so the callback may call the service's own methods. In-memory
        // bytes for this answer are already chosen and its changes to them reach later requests; a
        // folder file is opened only further down, though its size is already fixed.
        if (f && f->al_servir) f->al_servir();
        if (f) {
            if (f->estado) r.estado = *f->estado;
            if (f->cuerpo) {
                r.tipo = f->tipo_contenido;
                r.fuente = fuente_texto(*f->cuerpo);
            }
            // An answer with a forced status or body is no longer the file, so ranges and
            // validators are switched off for it.
            if (f->estado || f->cuerpo) r.fuente.estatico = false;
            // When a fault sets several of these, closing wins over resetting, and both win over
            // stalling. A stalled answer that is released goes on normally with the rest of the
            // fault.
            if (f->cerrar_sin_responder) return cortar(req);
            if (f->reiniciar_sin_responder) return reiniciar(req.ssl, false);
            if (f->estancar) {
                esperar_liberacion();
                if (detenido) return cortar(req);
            }
        }
        // A copy to be altered for this answer alone; the original in `r` stays as it was chosen.
        Fuente fuente = r.fuente;
        size_t inicio = 0;
        size_t largo = fuente.tamano;
        res.status = r.estado;
        if (fuente.estatico) {
            // Must precede the changes to the validators and the If-Range test below, which need
            // the real tag and date.
            if (!fuente.archivo.empty()) validadores_de_archivo(fuente);
            // Weakening happens before the If-Range comparison, so a client resuming with this tag
            // gets the whole file: strong comparison refuses it.
            if (f && f->etag_debil && !fuente.etag.empty()) fuente.etag = "W/" + fuente.etag;
            if (f && f->sin_validadores) {
                fuente.etag.clear();
                fuente.modificado.clear();
            }
            const bool con_rango = req.has_header("Range") && !(f && f->ignorar_rangos);
            // Without If-Range a range always applies. With it, a mismatch drops the range and the
            // whole file goes out with its ordinary status, so a client does not join pieces of
            // two different contents.
            const bool vigente = !req.has_header("If-Range") || (f && f->ignorar_if_range) ||
                                 if_range_coincide(req.get_header_value("If-Range"), fuente.etag, fuente.modificado);
            const RangoPedido rango =
                con_rango && vigente ? interpretar_rango(req.get_header_value("Range"), fuente.tamano) : RangoPedido{};
            if (rango.tipo == RangoPedido::insatisfacible) {
                res.status = 416;
                res.set_header("Content-Range", "bytes */" + std::to_string(fuente.tamano));
                r.tipo = "application/json";
                // The error text replaces the file as the source while `inicio` is still 0, so the
                // provider sends the message from its start.
                fuente = fuente_texto(json{{"success", false}, {"message", "Rango no satisfacible"}}.dump());
                largo = fuente.tamano;
            } else {
                if (rango.tipo == RangoPedido::parte) {
                    inicio = static_cast<size_t>(rango.desde);
                    // Starts too early on purpose: a request for "bytes=400-" of a 1000-byte file
                    // is sent from 200. Content-Range states this shifted start, so the header
                    // agrees with the bytes and only a client that compares it with its request
                    // will notice. A range starting at 0 starts at 1, or stays at 0 in a one-byte
                    // file.
                    if (f && f->rango_erroneo) inicio = inicio > 0 ? inicio / 2 : std::min<size_t>(1, fuente.tamano - 1);
                    // Both ends are inclusive, hence the +1: 400 to 999 is 600 bytes.
                    largo = static_cast<size_t>(rango.hasta) + 1 - inicio;
                    res.status = 206;
                    res.set_header("Content-Range", "bytes " + std::to_string(inicio) + "-" +
                                                        std::to_string(rango.hasta) + "/" +
                                                        std::to_string(fuente.tamano));
                }
                res.set_header("Accept-Ranges", "bytes");
                if (!fuente.etag.empty()) res.set_header("ETag", fuente.etag);
                if (!fuente.modificado.empty()) res.set_header("Last-Modified", fuente.modificado);
            }
        }
        if (f) {
            for (const auto& [nombre, valor] : f->cabeceras) {
                // All removals come before all additions. In a single pass, a fault giving the
                // same header name twice would erase its own first value.
                for (auto it = res.headers.begin(); it != res.headers.end();)
                    it = iguales_sin_mayusculas(it->first, nombre) ? res.headers.erase(it) : std::next(it);
            }
            for (const auto& [nombre, valor] : f->cabeceras) res.headers.emplace(nombre, valor);
        }
        // An empty body: no provider (the library then says Content-Length: 0 itself).
        if (largo == 0) {
            // A type given by the fault's headers is kept.
            if (!res.has_header("Content-Type")) res.set_header("Content-Type", r.tipo);
            return;
        }
        // These limits count bytes of the body sent, not positions in the file: with a range
        // starting at 400, a cut after 100 ends at file position 500. A limit at or beyond the
        // body's length never takes effect.
        const std::optional<size_t> corte = f ? f->cortar_tras_bytes : std::nullopt;
        const std::optional<size_t> estanque = f ? f->estancar_tras_bytes : std::nullopt;
        const std::optional<size_t> reinicio = f ? f->reiniciar_tras_bytes : std::nullopt;
        if (reinicio) sin_demora(req.ssl);
        const auto goteo = f ? f->goteo : std::nullopt;
        // At least one byte per piece; with zero the offset would never advance.
        const size_t trozo = f ? std::max<size_t>(1, f->trozo_goteo) : 1;
        // Opened once and shared by the provider's calls. The shared pointer is needed because the
        // provider is stored in a std::function, which must be copyable, and a stream is not.
        auto archivo = fuente.archivo.empty() ? nullptr : std::make_shared<std::ifstream>(fuente.archivo, std::ios::binary);
        const SSL* ssl = req.ssl;
        const std::string ruta = req.path;
        res.set_content_provider(
            largo, r.tipo,
            [this, fuente, archivo, inicio, corte, estanque, reinicio, goteo, trozo, ssl, ruta](
                size_t offset, size_t pedido, httplib::DataSink& sink) {
                if (corte && offset >= *corte) return false;
                if (estanque && offset >= *estanque) {
                    // Release does not resume the body here: the answer ends incomplete.
                    esperar_liberacion();
                    return false;
                }
                if (reinicio && offset >= *reinicio) {
                    reiniciar(ssl, true);
                    return false;
                }
                size_t n = std::min<size_t>(pedido, 64 * 1024);
                // Stops exactly at the limit. With a cut at 100000 and enough asked for, the
                // pieces are 65536 and 34464 bytes, and the third call finds offset 100000 and
                // returns false. The offset was checked above, so these subtractions cannot wrap.
                if (corte) n = std::min(n, *corte - offset);
                if (estanque) n = std::min(n, *estanque - offset);
                if (reinicio) n = std::min(n, *reinicio - offset);
                if (goteo) {
                    // No pause before the first piece, so the start of the body is not delayed; a
                    // stop during a pause ends the answer.
                    if (offset > 0 && !esperar_pausa(*goteo)) return false;
                    n = std::min(n, trozo);
                }
                bool escrito = false;
                if (fuente.texto) {
                    escrito = sink.write(fuente.texto->data() + inicio + offset, n);
                } else {
                    std::string buf(n, '\0');
                    archivo->seekg(static_cast<std::streamoff>(inicio + offset));
                    archivo->read(buf.data(), static_cast<std::streamsize>(n));
                    // A file that failed to open or has shrunk since its size was read gives fewer
                    // bytes than promised. The answer is ended rather than padded with zeros.
                    if (archivo->gcount() != static_cast<std::streamsize>(n)) return false;
                    escrito = sink.write(buf.data(), n);
                }
                // Counts only what the sink accepted, so bytes left out by a cut or a failed write
                // do not appear.
                if (escrito) contar_bytes(ruta, n);
                return escrito;
            });
    }

    // Runs during each TLS handshake and picks the certificate by the current mode, so a change
    // affects new connections and leaves open ones alone. All three certificates carry the same
    // server key, so only the certificate varies. Returning 0 makes the handshake fail.
    int al_saludar(SSL* ssl) {
        X509* cert = cert_valido.get();
        EVP_PKEY* clave = clave_servidor.get();
        switch (modo.load()) {
            case ModoCertificado::valido:
                break;
            case ModoCertificado::host_equivocado:
                cert = cert_otro_host.get();
                break;
            case ModoCertificado::ca_no_confiable:
                cert = cert_otra_ca.get();
                break;
        }
        return SSL_use_certificate(ssl, cert) == 1 && SSL_use_PrivateKey(ssl, clave) == 1 ? 1 : 0;
    }
};

ServicioReferencia::ServicioReferencia() : ServicioReferencia(Opciones{}) {}

// Throws when TLS cannot be prepared, the address cannot be bound or the server does not start. On
// return the service is already accepting connections and its port is known.
ServicioReferencia::ServicioReferencia(Opciones opciones) : impl_(std::make_unique<Impl>()) {
#ifndef _WIN32
    // A client that hangs up mid-answer must not end the process.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    Impl& s = *impl_;
    s.opciones = std::move(opciones);
    const int dias = s.opciones.dias_validez;

    s.clave_ca = generar_clave_ec();
    s.clave_otra_ca = generar_clave_ec();
    s.clave_servidor = generar_clave_ec();
    s.ca = crear_ca("Zenth CA de pruebas", s.clave_ca.get(), dias);
    s.otra_ca = crear_ca("Zenth CA desconocida", s.clave_otra_ca.get(), dias);
    const std::vector<std::string> locales = {"IP:127.0.0.1", "DNS:localhost"};
    s.cert_valido = crear_certificado_servidor("localhost", locales, s.clave_servidor.get(), s.ca.get(),
                                               s.clave_ca.get(), dias);
    // Signed by the trusted CA but for another name, so only the host name check can fail. The
    // next one is the reverse: the right names, signed by a CA that ca_pem() does not give out.
    s.cert_otro_host = crear_certificado_servidor("otro-host.invalid", {"DNS:otro-host.invalid"},
                                                  s.clave_servidor.get(), s.ca.get(), s.clave_ca.get(), dias);
    s.cert_otra_ca = crear_certificado_servidor("localhost", locales, s.clave_servidor.get(), s.otra_ca.get(),
                                                s.clave_otra_ca.get(), dias);
    s.pem_ca = pem_de_certificado(s.ca.get());

    Impl* self = &s;
    s.servidor = std::make_unique<httplib::SSLServer>([self](SSL_CTX& ctx) {
        SSL_CTX_set_min_proto_version(&ctx, TLS1_2_VERSION);
        SSL_CTX_set_options(&ctx, SSL_OP_NO_COMPRESSION);
        // The callback is a plain function pointer, so the state travels as its argument. Impl is
        // held by pointer and does not move, which keeps that address valid.
        SSL_CTX_set_cert_cb(
            &ctx, [](SSL* ssl, void* arg) { return static_cast<Impl*>(arg)->al_saludar(ssl); }, self);
        return true;
    });
    if (!s.servidor->is_valid()) throw std::runtime_error("servicio de referencia: no se pudo preparar TLS");
    // Stalled answers and kept-alive connections each hold a worker; keep plenty.
    s.servidor->new_task_queue = [self] { return new ColaContada(32, self->conexiones); };
    s.servidor->set_keep_alive_max_count(s.opciones.peticiones_por_conexion);
    const auto manejador = [self](const httplib::Request& req, httplib::Response& res) { self->atender(req, res); };
    // The pattern matches any character, while a dot would stop at a decoded line break. Every
    // path thus reaches atender(), unknown ones included, and gets logged.
    s.servidor->Get("[\\s\\S]*", manejador);
    s.servidor->Post("[\\s\\S]*", manejador);
    // A Range header the library cannot parse is answered 416 before any handler runs (unrecorded,
    // without Content-Range, and also for units it should ignore): the service answers it itself.
    s.servidor->set_error_handler(httplib::Server::HandlerWithResponse(
        [self](const httplib::Request& req, httplib::Response& res) {
            // Leaves alone the errors atender() has produced itself, its own 416 among them.
            // Without this test they would be handled, and logged, a second time.
            if (g_atendida == &req || res.status != 416 || !req.has_header("Range"))
                return httplib::Server::HandlerResponse::Unhandled;
            self->atender(req, res);
            return httplib::Server::HandlerResponse::Handled;
        }));
    // Cleared once the answer is settled, so a later request whose object lands at the same
    // address is not taken for one already handled.
    s.servidor->set_post_routing_handler([](const httplib::Request&, httplib::Response&) { g_atendida = nullptr; });

    if (s.opciones.puerto == 0) {
        s.puerto = s.servidor->bind_to_any_port(s.opciones.host);
    } else if (s.servidor->bind_to_port(s.opciones.host, s.opciones.puerto)) {
        s.puerto = s.opciones.puerto;
    }
    // Covers both ways of binding: a failed fixed port leaves the initial 0, and the library
    // reports failure to find a free port with a negative number.
    if (s.puerto <= 0)
        throw std::runtime_error("servicio de referencia: no se pudo escuchar en " + s.opciones.host);
    // The socket is already bound and the port stored, so url_base() is right for the first
    // request.
    s.hilo = std::thread([self] { self->servidor->listen_after_bind(); });
    if (!esperar_listo()) {
        // The destructor does not run when a constructor throws, and destroying a joinable thread
        // ends the process, so the thread is stopped by hand first.
        detener();
        throw std::runtime_error("servicio de referencia: no llegó a escuchar");
    }
}

ServicioReferencia::~ServicioReferencia() { detener(); }

// Can be called more than once: after the join the thread is no longer joinable and the second
// part is skipped. Waiting workers are woken first, because the listening thread finishes only
// after its pool has, and a stalled answer would hold that up.
void ServicioReferencia::detener() {
    Impl& s = *impl_;
    {
        std::lock_guard lock(s.m);
        // Set under the mutex although it is atomic: a worker that has just tested its predicate
        // and is about to sleep would otherwise miss the notification.
        s.detenido = true;
        s.cv_estancadas.notify_all();
    }
    if (s.hilo.joinable()) {
        // stop() only acts on a server that has marked itself running.
        const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!s.servidor->is_running() && std::chrono::steady_clock::now() < fin)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        s.servidor->stop();
        s.hilo.join();
    }
}

// Polls every millisecond and returns false once the limit has passed.
bool ServicioReferencia::esperar_listo(std::chrono::milliseconds limite) const {
    const auto fin = std::chrono::steady_clock::now() + limite;
    while (!impl_->servidor->is_running()) {
        if (std::chrono::steady_clock::now() >= fin) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

int ServicioReferencia::puerto() const { return impl_->puerto; }
std::string ServicioReferencia::url_base() const { return impl_->url_base(); }
std::string ServicioReferencia::ca_pem() const { return impl_->pem_ca; }

void ServicioReferencia::escribir_ca_pem(const fs::path& archivo) const {
    if (archivo.has_parent_path()) fs::create_directories(archivo.parent_path());
    std::ofstream out(archivo, std::ios::binary | std::ios::trunc);
    out << impl_->pem_ca;
    // Tests the stream after writing, so a failed open and a failed write both throw here.
    if (!out) throw std::runtime_error("no se pudo escribir " + archivo.string());
}

void ServicioReferencia::usar_certificado(ModoCertificado modo) { impl_->modo = modo; }

void ServicioReferencia::establecer_clave_launcher(std::string clave) {
    std::lock_guard lock(impl_->m);
    impl_->clave_launcher = std::move(clave);
}

void ServicioReferencia::registrar_jugador(std::string nombre) {
    std::lock_guard lock(impl_->m);
    impl_->registrados.insert(std::move(nombre));
}

void ServicioReferencia::quitar_jugador(const std::string& nombre) {
    std::lock_guard lock(impl_->m);
    impl_->registrados.erase(nombre);
}

void ServicioReferencia::establecer_mensajes_verificacion(std::string registrado, std::string no_registrado) {
    std::lock_guard lock(impl_->m);
    impl_->mensaje_registrado = std::move(registrado);
    impl_->mensaje_no_registrado = std::move(no_registrado);
}

// Takes no lock itself, since the call below does and the mutex is not recursive.
void ServicioReferencia::establecer_whitelist(json filas) {
    establecer_respuesta_whitelist({{"success", true}, {"data", std::move(filas)}});
}

void ServicioReferencia::establecer_respuesta_whitelist(json respuesta) {
    std::lock_guard lock(impl_->m);
    impl_->respuesta_whitelist = std::move(respuesta);
}

// The rows are hashed now, but the files are read when requested. Changing a file afterwards makes
// the bytes served disagree with the published hash until this is called again.
void ServicioReferencia::usar_carpeta_juego(const fs::path& carpeta, bool barras_invertidas) {
    establecer_whitelist(filas_de_carpeta(carpeta, barras_invertidas));
    servir_carpeta_actualizaciones(carpeta);
}

void ServicioReferencia::servir_carpeta_actualizaciones(const fs::path& carpeta) {
    std::lock_guard lock(impl_->m);
    impl_->carpeta_actualizaciones = carpeta;
}

void ServicioReferencia::poner_archivo_actualizacion(std::string clave, std::string contenido) {
    std::lock_guard lock(impl_->m);
    const auto it = impl_->archivos_memoria.find(clave);
    // The old entry is passed so that the new date goes past it. The result is finished before the
    // map is changed, and answers under way keep the old bytes through their shared pointer.
    ArchivoMemoria nuevo = archivo_memoria(std::move(contenido), it == impl_->archivos_memoria.end() ? nullptr : &it->second);
    impl_->archivos_memoria.insert_or_assign(std::move(clave), std::move(nuevo));
}

void ServicioReferencia::establecer_respuesta_version(json respuesta) {
    std::lock_guard lock(impl_->m);
    impl_->respuesta_version = std::move(respuesta);
}

std::string ServicioReferencia::url_lanzador() const { return url_base() + RUTA_LANZADOR; }

void ServicioReferencia::establecer_lanzador(std::string contenido) {
    // Signed before the content is moved away and before the lock is taken, so the signing work
    // does not hold up requests.
    std::string firma = impl_->firmante.firmar_base64(contenido);
    std::lock_guard lock(impl_->m);
    // Launcher and signature change under one lock, so no request is answered between the two with
    // a new launcher and an old signature.
    impl_->lanzador = archivo_memoria(std::move(contenido), impl_->lanzador ? &*impl_->lanzador : nullptr);
    impl_->firma_lanzador = archivo_memoria(std::move(firma), impl_->firma_lanzador ? &*impl_->firma_lanzador : nullptr);
}

// Replaces only the signature, so it can be made to disagree with the launcher; nullopt makes the
// ".sig" path answer 404. A later establecer_lanzador() puts a matching one back.
void ServicioReferencia::establecer_firma_lanzador(std::optional<std::string> cuerpo_sig) {
    std::lock_guard lock(impl_->m);
    if (!cuerpo_sig) {
        impl_->firma_lanzador.reset();
        return;
    }
    impl_->firma_lanzador =
        archivo_memoria(std::move(*cuerpo_sig), impl_->firma_lanzador ? &*impl_->firma_lanzador : nullptr);
}

std::string ServicioReferencia::clave_publica_base64() const { return impl_->firmante.clave_publica_base64(); }

std::string ServicioReferencia::firmar_base64(std::string_view datos) const {
    return impl_->firmante.firmar_base64(datos);
}

// Faults pile up rather than replace one another: the newest match is used first, and an older one
// shows again when it runs out.
void ServicioReferencia::inyectar_falla(std::string ruta, Falla falla) {
    std::lock_guard lock(impl_->m);
    impl_->fallas.push_back({std::move(ruta), std::move(falla)});
}

// Requests that have already taken a fault hold their own copy and carry on with it; stalled ones
// need liberar_estancadas().
void ServicioReferencia::quitar_fallas() {
    std::lock_guard lock(impl_->m);
    impl_->fallas.clear();
}

void ServicioReferencia::liberar_estancadas() {
    std::lock_guard lock(impl_->m);
    ++impl_->liberaciones;
    impl_->cv_estancadas.notify_all();
}

// Returns a copy, so the caller can go through it while further requests are being logged.
std::vector<PeticionRegistrada> ServicioReferencia::peticiones() const {
    std::lock_guard lock(impl_->m);
    return impl_->registro;
}

std::vector<PeticionRegistrada> ServicioReferencia::peticiones_a(std::string_view ruta) const {
    std::lock_guard lock(impl_->m);
    std::vector<PeticionRegistrada> out;
    for (const auto& p : impl_->registro)
        if (p.ruta_decodificada == ruta) out.push_back(p);
    return out;
}

// Counts everything logged since the last olvidar_peticiones(), so it returns at once when `n`
// have already arrived. False means the limit passed first.
bool ServicioReferencia::esperar_peticiones(std::size_t n, std::chrono::milliseconds limite) const {
    std::unique_lock lock(impl_->m);
    return impl_->cv_peticiones.wait_for(lock, limite, [&] { return impl_->registro.size() >= n; });
}

// Body bytes handed over for this path, summed over all its requests; a path that has sent none
// gives 0.
std::uint64_t ServicioReferencia::bytes_enviados(std::string_view ruta) const {
    std::lock_guard lock(impl_->m);
    const auto it = impl_->bytes_por_ruta.find(ruta);
    return it == impl_->bytes_por_ruta.end() ? 0 : it->second;
}

std::uint64_t ServicioReferencia::bytes_enviados() const {
    std::lock_guard lock(impl_->m);
    std::uint64_t total = 0;
    for (const auto& [ruta, n] : impl_->bytes_por_ruta) total += n;
    return total;
}

// Several requests over one kept-alive connection count once, which shows whether a client reuses
// its connections.
std::uint64_t ServicioReferencia::conexiones_aceptadas() const { return impl_->conexiones; }

// Starts a fresh count for the log, the bytes and the connections. Answers still being sent go on
// adding their bytes afterwards.
void ServicioReferencia::olvidar_peticiones() {
    std::lock_guard lock(impl_->m);
    impl_->registro.clear();
    impl_->bytes_por_ruta.clear();
    impl_->conexiones = 0;
}

// --- PuertoCerrado -----------------------------------------------------------------------------

PuertoCerrado::PuertoCerrado() {
    fd_ = static_cast<std::intptr_t>(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd_ < 0) throw std::runtime_error("socket");
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Zero lets the system choose a free port; getsockname() then reads back which one it was.
    a.sin_port = 0;
    socklen_t largo = sizeof a;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &largo) != 0) {
        ::closesocket(fd_);
        throw std::runtime_error("bind");
    }
    puerto_ = ntohs(a.sin_port);
}

PuertoCerrado::~PuertoCerrado() {
    if (fd_ >= 0) ::closesocket(fd_);
}

}  // namespace zenth::referencia
