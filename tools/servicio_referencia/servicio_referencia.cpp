/*
 * Runs an HTTPS server on a background thread that answers as a community site would and can be
 * told to misbehave. The constructor makes keys and certificates, binds, starts the thread and
 * waits until the server is running. A request is recorded, gets its normal answer from the
 * configured state, and is then altered by a matching fault before the body is streamed. Setters
 * may run while requests are served, since they and the handlers share one mutex; stalled answers
 * sleep on a condition variable that a release or a stop wakes. Stopping must wake those sleepers
 * before it joins the thread.
 */
#include "tools/servicio_referencia/servicio_referencia.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <fstream>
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
#include <sys/socket.h>
#include <unistd.h>
// Lets PuertoCerrado close its socket under the Winsock name on both platforms.
#define closesocket close
#endif

#include <openssl/ssl.h>

#include "tools/servicio_referencia/cripto.h"

namespace zenth::referencia {
namespace fs = std::filesystem;
namespace {

// Used for header names, which HTTP treats as case-insensitive. Only the C locale's single-byte
// rules apply, so accented UTF-8 letters are compared byte by byte unless the locale says
// otherwise.
bool iguales_sin_mayusculas(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // tolower has undefined behaviour for negative values, which a plain char above 0x7F may
        // be.
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        if (std::tolower(x) != std::tolower(y)) return false;
    }
    return true;
}

// The value 0 to 15 of a hex digit, or -1 for another character, which lets the caller reject an
// escape before using it.
int valor_hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Undoes form encoding: "Ana+B%21" becomes "Ana B!". A "%" without two hex digits after it is kept
// literally, so "100%" and "%zz" come out unchanged.
std::string decodificar_formulario(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && valor_hex(s[i + 1]) >= 0 && valor_hex(s[i + 2]) >= 0) {
            // For "%41" this is 4 * 16 + 1 = 65, the letter A. The loop's own increment skips the
            // "%" and the extra 2 skips the digits.
            out += static_cast<char>(valor_hex(s[i + 1]) * 16 + valor_hex(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Hashes in pieces of 1 MiB, so a large game file is not loaded whole. Throws when the file cannot
// be opened.
std::string sha256_archivo(const fs::path& ruta) {
    std::ifstream in(ruta, std::ios::binary);
    if (!in) throw std::runtime_error("no se puede leer " + ruta.string());
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    std::vector<char> buf(1 << 20);
    while (in) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        // The last read usually comes up short and puts the stream in a failed state, yet gcount
        // still tells how many bytes arrived; they must be hashed before the loop condition ends
        // the loop.
        if (in.gcount() > 0) EVP_DigestUpdate(ctx, buf.data(), static_cast<size_t>(in.gcount()));
    }
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_DigestFinal_ex(ctx, md, &n);
    EVP_MD_CTX_free(ctx);
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < n; ++i) {
        // High nibble first: byte 0x3A gives "3a". The 32 bytes of SHA-256 give 64 characters.
        out += HEX[md[i] >> 4];
        out += HEX[md[i] & 0x0F];
    }
    return out;
}

// Where the bytes of an answer come from.
struct Fuente {
    std::shared_ptr<const std::string> texto;  // either this
    fs::path archivo;                          // or this
    // Must match the chosen source exactly: it is announced as the body length before any byte is
    // read.
    size_t tamano = 0;
};

// The size is taken before the move, which leaves the string without its contents. Sharing the
// text lets an answer in progress keep its bytes after a setter has replaced them.
Fuente fuente_texto(std::string s) {
    Fuente f;
    f.tamano = s.size();
    f.texto = std::make_shared<const std::string>(std::move(s));
    return f;
}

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

// A fault waiting for requests. Its veces is the live counter that tomar_falla lowers.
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
    // With a repeated header the first one received wins; cuenta_cabecera tells whether there were
    // more.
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

// Finds the first field with that name. In "x=1&nombre=Ana+B" the second pair starts at 4, its "="
// is at 6 within the pair, and the result is "Ana B". A name without "=" yields an empty string,
// whereas an absent one yields nullopt.
std::optional<std::string> campo_de_formulario(std::string_view cuerpo, std::string_view nombre) {
    size_t i = 0;
    // The "<=" lets an empty last pair be looked at too. The loop still ends, because i becomes
    // size + 1 after the last pair.
    while (i <= cuerpo.size()) {
        size_t fin = cuerpo.find('&', i);
        if (fin == std::string_view::npos) fin = cuerpo.size();
        const std::string_view par = cuerpo.substr(i, fin - i);
        const size_t igual = par.find('=');
        // Names are decoded before comparing, so an escaped name is found as well. Without "=",
        // igual is npos and substr takes the whole pair.
        const std::string clave = decodificar_formulario(par.substr(0, igual));
        if (clave == nombre)
            return igual == std::string_view::npos ? std::string() : decodificar_formulario(par.substr(igual + 1));
        i = fin + 1;
    }
    return std::nullopt;
}

// Builds one whitelist row for each regular file under the folder, at any depth. An unreadable
// file makes it throw instead of leaving out a row.
json filas_de_carpeta(const fs::path& carpeta, bool barras_invertidas) {
    std::vector<std::pair<std::string, fs::path>> archivos;
    for (const auto& e : fs::recursive_directory_iterator(carpeta)) {
        if (!e.is_regular_file()) continue;
        // The generic form has "/" on every platform, so the rows look the same wherever the
        // service runs; the next step turns "datos/a.bin" into "datos\a.bin" on request.
        std::string rel = e.path().lexically_relative(carpeta).generic_string();
        if (barras_invertidas) std::replace(rel.begin(), rel.end(), '/', '\\');
        archivos.emplace_back(std::move(rel), e.path());
    }
    // Directory iteration has no fixed order; sorting makes the answer repeatable for the same
    // folder.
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
    // The three server certificates hold the same public key, that of clave_servidor. They differ
    // in the host they name or in the CA that signed them, and only ca is handed out through
    // pem_ca.
    Certificado ca, otra_ca, cert_valido, cert_otro_host, cert_otra_ca;
    std::string pem_ca;
    FirmanteEd25519 firmante;
    // Atomic because handshakes read it on server threads without taking m.
    std::atomic<ModoCertificado> modo{ModoCertificado::valido};

    std::unique_ptr<httplib::SSLServer> servidor;
    std::thread hilo;
    int puerto = 0;
    std::atomic<bool> detenido{false};

    // Everything below under m.
    mutable std::mutex m;
    std::condition_variable cv_estancadas;
    // Counts the releases so far. A stalled answer remembers the value it found and wakes once it
    // differs, so a release frees those already waiting and not the ones that stall later.
    std::uint64_t liberaciones = 0;
    std::string clave_launcher;
    std::set<std::string> registrados;
    std::string mensaje_registrado = "Jugador verificado";
    std::string mensaje_no_registrado = "El jugador no está registrado en la comunidad.";
    json respuesta_whitelist = {{"success", true}, {"data", json::array()}};
    // While empty, the version answer is built for each request, since its URL needs the port,
    // known only after binding.
    std::optional<json> respuesta_version;
    fs::path carpeta_actualizaciones;
    std::map<std::string, std::shared_ptr<const std::string>> archivos_memoria;
    std::optional<std::shared_ptr<const std::string>> lanzador;
    std::optional<std::string> firma_lanzador;
    // In order of injection; tomar_falla searches from the back.
    std::vector<FallaActiva> fallas;
    mutable std::condition_variable cv_peticiones;
    std::vector<PeticionRegistrada> registro;

    // Takes no lock, and must not: respuesta_normal calls it while holding m, which is not
    // recursive. It needs none because the options and the port are set before the server thread
    // starts.
    std::string url_base() const {
        const std::string& nombre = opciones.nombre_en_url.empty() ? opciones.host : opciones.nombre_en_url;
        return "https://" + nombre + ":" + std::to_string(puerto);
    }

    // Blocks until a release, a stop or estancamiento_maximo, whichever comes first. It does not
    // say which, so callers that care look at detenido afterwards.
    void esperar_liberacion() {
        std::unique_lock lock(m);
        const auto tanda = liberaciones;
        cv_estancadas.wait_for(lock, opciones.estancamiento_maximo,
                               [&] { return detenido.load() || liberaciones != tanda; });
    }

    // False when the service is stopping.
    bool esperar_pausa(std::chrono::milliseconds pausa) {
        std::unique_lock lock(m);
        // wait_for returns the predicate's value, so running out the pause gives false, which is
        // turned into true: carry on.
        return !cv_estancadas.wait_for(lock, pausa, [&] { return detenido.load(); });
    }

    std::optional<Falla> tomar_falla(const std::string& ruta) {
        std::lock_guard lock(m);
        for (auto it = fallas.rbegin(); it != fallas.rend(); ++it) {
            if (!coincide(it->ruta, ruta)) continue;
            Falla f = it->falla;
            // With veces 2, the first request leaves 1 and the second reaches 0 and removes the
            // entry. Zero or a negative number is not counted down, so that fault stays until
            // quitar_fallas. A reverse iterator's base points one element further on, hence the
            // next() to erase the right one.
            if (it->falla.veces > 0 && --it->falla.veces == 0) fallas.erase(std::next(it).base());
            return f;
        }
        return std::nullopt;
    }

    // Builds the record before locking, so m is held only for the append. Notifying wakes
    // esperar_peticiones to count again.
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

    // Computes the answer without faults. It holds m throughout, so each answer reflects one
    // consistent state, and it only locates an update file; the bytes are read later, while
    // streaming.
    Respuesta respuesta_normal(const httplib::Request& req) {
        const std::string& ruta = req.path;
        const json no_encontrado = {{"success", false}, {"message", "No encontrado"}};
        std::lock_guard lock(m);
        // A POST to this path falls through to the 404 at the end.
        if (ruta == "/api/whitelist.php" && req.method != "POST") return respuesta_json(200, respuesta_whitelist);
        if (ruta == "/api/verificar.php") {
            if (req.method != "POST")
                return respuesta_json(405, {{"success", false}, {"message", "Método no permitido"}});
            // An empty configured key turns this check off. It comes before the name is looked at,
            // so a wrong header gets 403 whether or not the player is registered.
            if (!clave_launcher.empty() && req.get_header_value("X-Zenth-Launcher") != clave_launcher)
                return respuesta_json(403, {{"success", false}, {"message", "Acceso denegado"}});
            const auto nombre = campo_de_formulario(req.body, "nombre");
            // Names must match byte for byte. A missing field is answered like an unknown player,
            // with status 200 and success false.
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
            // The launcher and its signature can be missing separately: without a signature the
            // download still works and only the ".sig" path gives 404.
            if (!lanzador || (firma && !firma_lanzador)) return respuesta_json(404, no_encontrado);
            Respuesta r;
            r.tipo = firma ? "text/plain" : "application/octet-stream";
            if (firma) {
                r.fuente = fuente_texto(*firma_lanzador);
            } else {
                r.fuente.texto = *lanzador;
                r.fuente.tamano = (*lanzador)->size();
            }
            return r;
        }
        const std::string prefijo = "/updates/";
        if (ruta.compare(0, prefijo.size(), prefijo) == 0) {
            const std::string clave = ruta.substr(prefijo.size());
            Respuesta r;
            r.tipo = "application/octet-stream";
            // Files placed in memory win over those of the folder, so a single file can be
            // replaced without touching the disk.
            if (const auto it = archivos_memoria.find(clave); it != archivos_memoria.end()) {
                r.fuente.texto = it->second;
                r.fuente.tamano = it->second->size();
                return r;
            }
            if (!carpeta_actualizaciones.empty() && !clave.empty()) {
                // Normalising first folds inner steps: "a/../b" becomes "b" and is served, while
                // "a/../../b" becomes "../b" and fails the test below, as an absolute path does.
                const fs::path rel = fs::path(clave).lexically_normal();
                const bool dentro = rel.is_relative() && !rel.empty() && *rel.begin() != "..";
                std::error_code ec;
                const fs::path ruta_archivo = carpeta_actualizaciones / rel;
                if (dentro && fs::is_regular_file(ruta_archivo, ec)) {
                    r.fuente.archivo = ruta_archivo;
                    r.fuente.tamano = static_cast<size_t>(fs::file_size(ruta_archivo, ec));
                    // If the size cannot be read, for instance because the file has just gone, the
                    // request ends as a 404.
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
        // Shuts the socket down without closing it, because the library still owns the descriptor
        // and closes it later.
        if (req.ssl != nullptr) ::shutdown(SSL_get_fd(req.ssl), SHUT_RDWR);
    }

    // The request is recorded first, so a test can see it arrive even if its answer stalls. The
    // normal answer is fixed before any stall, so settings changed during the wait do not alter
    // it.
    void atender(const httplib::Request& req, httplib::Response& res) {
        registrar(req);
        Respuesta r = respuesta_normal(req);
        const std::optional<Falla> f = tomar_falla(req.path);
        if (f) {
            if (f->estado) r.estado = *f->estado;
            // The fault's body replaces the source as well as the type, so the byte limits below
            // count bytes of the new body.
            if (f->cuerpo) {
                r.tipo = f->tipo_contenido;
                r.fuente = fuente_texto(*f->cuerpo);
            }
            if (f->cerrar_sin_responder) return cortar(req);
            if (f->estancar) {
                esperar_liberacion();
                // After a release or a timeout the answer goes out late but complete; when
                // stopping, the connection is cut instead.
                if (detenido) return cortar(req);
            }
        }
        res.status = r.estado;
        const std::optional<size_t> corte = f ? f->cortar_tras_bytes : std::nullopt;
        const std::optional<size_t> estanque = f ? f->estancar_tras_bytes : std::nullopt;
        const auto goteo = f ? f->goteo : std::nullopt;
        // At least one byte for each piece, or a dripping answer would make no progress.
        const size_t trozo = f ? std::max<size_t>(1, f->trozo_goteo) : 1;
        auto archivo = r.fuente.archivo.empty()
                           ? nullptr
                           : std::make_shared<std::ifstream>(r.fuente.archivo, std::ios::binary);
        const Fuente fuente = r.fuente;
        // The provider is called repeatedly with the offset reached so far. The full size is
        // announced even when a fault will cut the body, so the client can tell it is incomplete.
        // The file stream is shared because the callback must be copyable, and it lives as long as
        // the callback does.
        res.set_content_provider(
            fuente.tamano, r.tipo,
            [this, fuente, archivo, corte, estanque, goteo, trozo](size_t offset, size_t largo,
                                                                   httplib::DataSink& sink) {
                // Returning false makes the library drop the connection. A limit at or beyond the
                // body's size has no effect, as the body is finished before the offset gets there.
                if (corte && offset >= *corte) return false;
                if (estanque && offset >= *estanque) {
                    esperar_liberacion();
                    return false;
                }
                size_t n = std::min<size_t>(largo, 64 * 1024);
                // Stops a piece exactly at the limit: with a cut after 1000 bytes the first call
                // sends min(65536, 1000) = 1000, and the next, at offset 1000, ends the
                // connection.
                if (corte) n = std::min(n, *corte - offset);
                if (estanque) n = std::min(n, *estanque - offset);
                if (goteo) {
                    // No pause before the first piece: 35 bytes in pieces of 10 take four writes
                    // and three pauses. A stop ends the pause early and abandons the answer.
                    if (offset > 0 && !esperar_pausa(*goteo)) return false;
                    n = std::min(n, trozo);
                }
                if (fuente.texto) return sink.write(fuente.texto->data() + offset, n);
                std::string buf(n, '\0');
                archivo->seekg(static_cast<std::streamoff>(offset));
                archivo->read(buf.data(), static_cast<std::streamsize>(n));
                // If the file shrank after its size was announced, the answer is broken off rather
                // than padded.
                if (archivo->gcount() != static_cast<std::streamsize>(n)) return false;
                return sink.write(buf.data(), n);
            });
    }

    // Called by OpenSSL in each handshake to choose the certificate, so usar_certificado works
    // without a restart. Returning 1 goes on with the handshake and 0 makes it fail.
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

// When this returns the service accepts connections; any failure throws.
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
    // These names must cover the host in url_base, or clients that check the host name will refuse
    // even the valid certificate.
    s.cert_valido = crear_certificado_servidor("localhost", locales, s.clave_servidor.get(), s.ca.get(),
                                               s.clave_ca.get(), dias);
    s.cert_otro_host = crear_certificado_servidor("otro-host.invalid", {"DNS:otro-host.invalid"},
                                                  s.clave_servidor.get(), s.ca.get(), s.clave_ca.get(), dias);
    s.cert_otra_ca = crear_certificado_servidor("localhost", locales, s.clave_servidor.get(), s.otra_ca.get(),
                                                s.clave_otra_ca.get(), dias);
    s.pem_ca = pem_de_certificado(s.ca.get());

    // The callbacks keep a raw pointer to Impl. It stays good because Impl is on the heap and
    // detener joins the server thread before Impl is destroyed.
    Impl* self = &s;
    s.servidor = std::make_unique<httplib::SSLServer>([self](SSL_CTX& ctx) {
        SSL_CTX_set_min_proto_version(&ctx, TLS1_2_VERSION);
        SSL_CTX_set_options(&ctx, SSL_OP_NO_COMPRESSION);
        SSL_CTX_set_cert_cb(
            &ctx, [](SSL* ssl, void* arg) { return static_cast<Impl*>(arg)->al_saludar(ssl); }, self);
        return true;
    });
    if (!s.servidor->is_valid()) throw std::runtime_error("servicio de referencia: no se pudo preparar TLS");
    // Stalled answers each hold a worker; keep plenty.
    s.servidor->new_task_queue = [] { return new httplib::ThreadPool(32); };
    const auto manejador = [self](const httplib::Request& req, httplib::Response& res) { self->atender(req, res); };
    // "." would not match line breaks, which a decoded path may contain; this pattern takes any
    // path, so unknown ones are recorded and can have faults too.
    s.servidor->Get("[\\s\\S]*", manejador);
    s.servidor->Post("[\\s\\S]*", manejador);

    if (s.opciones.puerto == 0) {
        s.puerto = s.servidor->bind_to_any_port(s.opciones.host);
    } else if (s.servidor->bind_to_port(s.opciones.host, s.opciones.puerto)) {
        s.puerto = s.opciones.puerto;
    }
    // Covers both ways of binding: a fixed port that fails leaves the initial 0, and the ephemeral
    // one reports failure with a negative number.
    if (s.puerto <= 0)
        throw std::runtime_error("servicio de referencia: no se pudo escuchar en " + s.opciones.host);
    s.hilo = std::thread([self] { self->servidor->listen_after_bind(); });
    if (!esperar_listo()) {
        // The destructor does not run when a constructor throws, and destroying a thread that is
        // still joinable would terminate the process.
        detener();
        throw std::runtime_error("servicio de referencia: no llegó a escuchar");
    }
}

ServicioReferencia::~ServicioReferencia() { detener(); }

// May be called again, as the destructor does after an explicit stop: by then the thread has been
// joined and the second part is skipped.
void ServicioReferencia::detener() {
    Impl& s = *impl_;
    {
        std::lock_guard lock(s.m);
        // Set under m although it is atomic: otherwise a waiter could test it, miss the
        // notification and sleep on until its timeout.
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

// Polls every millisecond until the server runs, and returns false if the limit passes first.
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
    // A bare file name has no parent folder to create.
    if (archivo.has_parent_path()) fs::create_directories(archivo.parent_path());
    std::ofstream out(archivo, std::ios::binary | std::ios::trunc);
    out << impl_->pem_ca;
    if (!out) throw std::runtime_error("no se pudo escribir " + archivo.string());
}

// Affects handshakes from now on; connections already open keep the certificate they were given.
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

// Wraps the rows in the usual success object. It must not lock m itself, because the function it
// calls does.
void ServicioReferencia::establecer_whitelist(json filas) {
    establecer_respuesta_whitelist({{"success", true}, {"data", std::move(filas)}});
}

void ServicioReferencia::establecer_respuesta_whitelist(json respuesta) {
    std::lock_guard lock(impl_->m);
    impl_->respuesta_whitelist = std::move(respuesta);
}

// The hashes are taken now, so files changed later are served with their new contents but listed
// with the old hash. If hashing throws, neither the whitelist nor the folder has changed.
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
    impl_->archivos_memoria[std::move(clave)] = std::make_shared<const std::string>(std::move(contenido));
}

void ServicioReferencia::establecer_respuesta_version(json respuesta) {
    std::lock_guard lock(impl_->m);
    impl_->respuesta_version = std::move(respuesta);
}

std::string ServicioReferencia::url_lanzador() const { return url_base() + RUTA_LANZADOR; }

// Signs before locking, as contenido is moved away afterwards. It replaces any earlier signature,
// so establecer_firma_lanzador has to be called after this.
void ServicioReferencia::establecer_lanzador(std::string contenido) {
    std::string firma = impl_->firmante.firmar_base64(contenido);
    std::lock_guard lock(impl_->m);
    impl_->lanzador = std::make_shared<const std::string>(std::move(contenido));
    impl_->firma_lanzador = std::move(firma);
}

// nullopt removes the signature, and the ".sig" path then gives 404 while the launcher is still
// served.
void ServicioReferencia::establecer_firma_lanzador(std::optional<std::string> cuerpo_sig) {
    std::lock_guard lock(impl_->m);
    impl_->firma_lanzador = std::move(cuerpo_sig);
}

std::string ServicioReferencia::clave_publica_base64() const { return impl_->firmante.clave_publica_base64(); }

std::string ServicioReferencia::firmar_base64(std::string_view datos) const {
    return impl_->firmante.firmar_base64(datos);
}

void ServicioReferencia::inyectar_falla(std::string ruta, Falla falla) {
    std::lock_guard lock(impl_->m);
    impl_->fallas.push_back({std::move(ruta), std::move(falla)});
}

// Answers that have already taken a fault keep their copy and go on with it; liberar_estancadas is
// what wakes the stalled ones.
void ServicioReferencia::quitar_fallas() {
    std::lock_guard lock(impl_->m);
    impl_->fallas.clear();
}

void ServicioReferencia::liberar_estancadas() {
    std::lock_guard lock(impl_->m);
    ++impl_->liberaciones;
    impl_->cv_estancadas.notify_all();
}

// Returns a copy, so the caller can go through it while new requests arrive.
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

// Counts all requests since the start or the last olvidar_peticiones, not those that arrive during
// the call: with 3 recorded, waiting for 3 returns true at once.
bool ServicioReferencia::esperar_peticiones(std::size_t n, std::chrono::milliseconds limite) const {
    std::unique_lock lock(impl_->m);
    return impl_->cv_peticiones.wait_for(lock, limite, [&] { return impl_->registro.size() >= n; });
}

void ServicioReferencia::olvidar_peticiones() {
    std::lock_guard lock(impl_->m);
    impl_->registro.clear();
}

// --- PuertoCerrado -----------------------------------------------------------------------------

PuertoCerrado::PuertoCerrado() {
    // The socket is bound but not put to listen, so connections to its port are refused, and
    // holding it keeps the port from being handed to another program.
    fd_ = static_cast<std::intptr_t>(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd_ < 0) throw std::runtime_error("socket");
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free one; getsockname then reads back which it was.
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
