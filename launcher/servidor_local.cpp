#include "launcher/servidor_local.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include <httplib.h>
#include <openssl/rand.h>

#include "launcher/consola.h"
#include "launcher/despliegue.h"
#include "launcher/base/nombres_windows.h"
#include "launcher/platform/archivo_abierto.h"
#include "launcher/platform/socket_escucha.h"
#include "launcher/base/texto.h"

namespace zenth {
namespace fs = std::filesystem;

namespace {

std::string minusculas(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return s;
}

// A fixed set of threads serving the accepted connections, in the order they arrive. An idle
// connection (one a browser opens ahead of need) then holds one thread until its read time-out,
// not every request behind it. When every thread is busy and the backlog is full, the accepting
// thread serves the connection itself: accepting pauses and the system's listen queue holds what
// comes next, so neither threads nor accepted sockets grow without bound.
class ColaAcotada final : public httplib::TaskQueue {
public:
    ColaAcotada() {
        try {
            for (int i = 0; i < CONEXIONES_SIMULTANEAS; ++i) hilos_.emplace_back([this] { trabajar(); });
        } catch (...) {
            // Fewer threads, or none: enqueue() then serves on the accepting thread.
        }
    }
    ~ColaAcotada() override { shutdown(); }

    void enqueue(std::function<void()> tarea) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!hilos_.empty() && pendientes_.size() < MAX_PENDIENTES) {
                pendientes_.push_back(std::move(tarea));
                hay_trabajo_.notify_one();
                return;
            }
        }
        ejecutar(tarea);
    }

    // Lets the threads finish what is queued (httplib has stopped listening by then, so each
    // queued connection is just closed), then joins them.
    void shutdown() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            fin_ = true;
        }
        hay_trabajo_.notify_all();
        for (auto& hilo : hilos_)
            if (hilo.joinable()) hilo.join();
    }

private:
    static constexpr size_t MAX_PENDIENTES = 4 * CONEXIONES_SIMULTANEAS;

    static void ejecutar(const std::function<void()>& tarea) noexcept {
        try {
            tarea();
        } catch (...) {
            // httplib answers a failing handler with 500 itself; nothing else may leave a thread.
        }
    }

    void trabajar() {
        for (;;) {
            std::function<void()> tarea;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                hay_trabajo_.wait(lock, [this] { return fin_ || !pendientes_.empty(); });
                if (pendientes_.empty()) return;
                tarea = std::move(pendientes_.front());
                pendientes_.pop_front();
            }
            ejecutar(tarea);
        }
    }

    std::vector<std::thread> hilos_;
    std::mutex mutex_;
    std::condition_variable hay_trabajo_;
    std::deque<std::function<void()>> pendientes_;
    bool fin_ = false;
};

enum class Destino { Archivo, NoEncontrado, Prohibido };

struct Resolucion {
    Destino destino;
    // Open when destino is Archivo: the bytes served are read from the very file that was judged.
    std::shared_ptr<plataforma::ArchivoAbierto> archivo;
};

// ruta is the request path already percent-decoded once. It is split on both separators, so a
// backslash cannot smuggle a ".." past the check on systems that treat it as one. raiz_final is
// the base folder's own final path.
Resolucion resolver(const fs::path& raiz, const fs::path& raiz_final, const std::string& ruta) {
    if (ruta.empty() || ruta.front() != '/' || ruta.find('\0') != std::string::npos)
        return {Destino::Prohibido, {}};
    fs::path relativa;
    size_t inicio = 0;
    while (inicio <= ruta.size()) {
        const size_t fin = std::min(ruta.find_first_of("/\\", inicio), ruta.size());
        const std::string segmento = ruta.substr(inicio, fin - inicio);
        inicio = fin + 1;
        // Empty segments ("//etc") are dropped rather than allowed to make the path absolute.
        if (segmento.empty() || segmento == ".") continue;
        // ".." in any form; drive letters, streams, devices and names Windows would rewrite.
        if (segmento == ".." || nombre_reescrito_por_windows(segmento)) return {Destino::Prohibido, {}};
        relativa /= ruta_utf8(segmento);
    }
    if (relativa.empty()) return {Destino::NoEncontrado, {}};

    // The name's text proves little (a link, a junction, a short name, another case): open the
    // file and judge where the system says it really is.
    std::shared_ptr<plataforma::ArchivoAbierto> abierto = plataforma::ArchivoAbierto::abrir(raiz / relativa);
    if (!abierto || abierto->ruta_final().empty()) return {Destino::NoEncontrado, {}};
    const fs::path& real = abierto->ruta_final();
    if (!plataforma::ruta_final_dentro_de(real, raiz_final)) return {Destino::Prohibido, {}};
    if (!abierto->es_archivo()) return {Destino::NoEncontrado, {}};
    // The deployment file holds the launcher key: no page, ours or another, gets to read it.
    if (plataforma::misma_ruta_final(real.parent_path(), raiz_final) &&
        minusculas(texto_de_ruta(real.filename())) == ARCHIVO_DESPLIEGUE)
        return {Destino::Prohibido, {}};
    return {Destino::Archivo, std::move(abierto)};
}

void responder_error(httplib::Response& res, int estado, const char* texto) {
    res.status = estado;
    res.set_content(std::string("<!DOCTYPE html><meta charset=\"utf-8\"><title>") + texto + "</title><h1>" +
                        texto + "</h1>",
                    "text/html; charset=utf-8");
}

}  // namespace

const std::string& token_instancia() {
    static const std::string token = [] {
        unsigned char bytes[16];
        if (RAND_bytes(bytes, sizeof bytes) != 1) {
            std::random_device azar;
            for (auto& b : bytes) b = static_cast<unsigned char>(azar());
        }
        static constexpr char HEX[] = "0123456789abcdef";
        std::string t;
        for (const unsigned char b : bytes) {
            t += HEX[b >> 4];
            t += HEX[b & 15];
        }
        return t;
    }();
    return token;
}

std::string tipo_contenido(const fs::path& archivo) {
    static const std::map<std::string, std::string> tipos = {
        {".html", "text/html; charset=utf-8"},
        {".htm", "text/html; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".json", "application/json"},
        {".map", "application/json"},
        {".txt", "text/plain; charset=utf-8"},
        {".xml", "application/xml"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".bmp", "image/bmp"},
        {".ico", "image/x-icon"},
        {".woff", "font/woff"},
        {".woff2", "font/woff2"},
        {".ttf", "font/ttf"},
        {".otf", "font/otf"},
        {".wav", "audio/wav"},
        {".mp3", "audio/mpeg"},
        {".ogg", "audio/ogg"},
        {".mp4", "video/mp4"},
        {".webm", "video/webm"},
        {".pdf", "application/pdf"},
        {".wasm", "application/wasm"},
    };
    const auto it = tipos.find(minusculas(texto_de_ruta(archivo.extension())));
    return it != tipos.end() ? it->second : "application/octet-stream";
}

struct ServidorLocal::Impl {
    fs::path raiz;
    // The base folder as the system names it, against which every opened file is judged.
    fs::path raiz_final;
    httplib::Server servidor;
    int puerto = 0;
    // The listening socket once bound. httplib only closes it when it is stopped while serving, so
    // a server bound but never served closes it itself.
    std::optional<std::intptr_t> socket;
    bool servido = false;

    bool anfitrion_permitido(const httplib::Request& req) const {
        // Browsers always send Host. Refusing any other name keeps a web site that rebinds its own
        // name to 127.0.0.1 from reading the launcher's folder.
        if (!req.has_header("Host")) return true;
        const std::string host = minusculas(req.get_header_value("Host"));
        const std::string sufijo = ":" + std::to_string(puerto);
        return host == "127.0.0.1" + sufijo || host == "localhost" + sufijo;
    }

    void atender(const httplib::Request& req, httplib::Response& res) const {
        if (!anfitrion_permitido(req)) return responder_error(res, 403, "403 Prohibido");
        // httplib has already percent-decoded the path once and split off the query; decoding it
        // again would let "%252e%252e" turn into "..".
        const Resolucion r = resolver(raiz, raiz_final, req.path);
        if (r.destino == Destino::Prohibido) return responder_error(res, 403, "403 Prohibido");
        if (r.destino == Destino::NoEncontrado) return responder_error(res, 404, "404 No encontrado");

        const auto tamano = r.archivo->tamano();
        const std::string tipo = tipo_contenido(r.archivo->ruta_final());
        if (tamano == 0) return res.set_content("", tipo);
        // Streamed in blocks: the folder also holds large files (the executable, downloads).
        res.set_content_provider(
            static_cast<size_t>(tamano), tipo,
            [archivo = r.archivo, bloque = std::make_shared<std::array<char, 64 * 1024>>()](
                size_t desde, size_t largo, httplib::DataSink& sink) {
                const auto leidos = archivo->leer(desde, bloque->data(), std::min(largo, bloque->size()));
                if (!leidos || *leidos == 0) return false;
                return sink.write(bloque->data(), *leidos);
            });
    }
};

ServidorLocal::ServidorLocal(const fs::path& raiz) : impl_(std::make_unique<Impl>()) {
    std::error_code ec;
    impl_->raiz = fs::canonical(raiz, ec);
    if (ec) impl_->raiz = fs::absolute(raiz, ec).lexically_normal();
    // A base folder that cannot be opened now serves nothing: no final path lies below this one.
    impl_->raiz_final = plataforma::ruta_final(impl_->raiz).value_or(fs::path());
    auto& s = impl_->servidor;
    s.new_task_queue = [] { return new ColaAcotada; };
    // One request per connection: a browser's idle keep-alive connection would otherwise hold a
    // serving thread for as long as the browser keeps it.
    s.set_keep_alive_max_count(1);
    s.set_socket_options([impl = impl_.get()](socket_t sock) {
        plataforma::preparar_socket_escucha(static_cast<std::intptr_t>(sock));
        impl->socket = static_cast<std::intptr_t>(sock);
    });
    s.Get(".*", [impl = impl_.get()](const httplib::Request& req, httplib::Response& res) { impl->atender(req, res); });
    s.set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
        res.set_header(CABECERA_INSTANCIA, token_instancia());
    });
}

ServidorLocal::~ServidorLocal() {
    if (impl_->puerto != 0 && !impl_->servido && impl_->socket) plataforma::cerrar_socket(*impl_->socket);
}

std::optional<std::string> ServidorLocal::enlazar(int puerto) {
    errno = 0;
    bool enlazado;
    if (puerto == 0) {
        const int elegido = impl_->servidor.bind_to_any_port("127.0.0.1");
        enlazado = elegido > 0;
        if (enlazado) impl_->puerto = elegido;
    } else {
        enlazado = impl_->servidor.bind_to_port("127.0.0.1", puerto);
        if (enlazado) impl_->puerto = puerto;
    }
    if (enlazado) return std::nullopt;
    std::string motivo = "no se pudo abrir 127.0.0.1:" + std::to_string(puerto);
    if (errno != 0) motivo += " (" + std::string(std::strerror(errno)) + ")";
    return motivo;
}

int ServidorLocal::puerto() const { return impl_->puerto; }

void ServidorLocal::servir() {
    impl_->servido = true;
    impl_->servidor.listen_after_bind();
}

void ServidorLocal::detener() { impl_->servidor.stop(); }

void iniciar_servidor_local(const std::string& directorio_base, int puerto,
                            const std::function<void()>& al_cambiar_directorio,
                            const std::function<void(int)>& al_enlazar) {
    // Every relative name the launcher uses ("launcher-config.json", "error_log.txt", the folders of
    // the processes it starts) resolves in the base directory from here on.
    std::error_code ec;
    fs::current_path(ruta_utf8(directorio_base), ec);
    if (ec) imprimir_error("[ERROR] No se pudo cambiar al directorio base: " + ec.message());
    if (al_cambiar_directorio) al_cambiar_directorio();

    ServidorLocal servidor(ruta_utf8(directorio_base));
    if (const auto error = servidor.enlazar(puerto)) {
        // Another program's server there must never stand in for the launcher's page: the page
        // moves to a port of the launcher's own.
        const auto otro = puerto != 0 ? servidor.enlazar(0) : error;
        if (otro) {
            imprimir_error("[ERROR] No se pudo iniciar el servidor local: " + *error);
            if (al_enlazar) al_enlazar(0);
            return;
        }
        imprimir("[LANZADOR] La página se sirve en el puerto " + std::to_string(servidor.puerto()) + ": " + *error);
    }
    if (al_enlazar) al_enlazar(servidor.puerto());
    servidor.servir();
}

bool pagina_responde(int puerto, const std::string& ruta, std::chrono::milliseconds limite) {
    httplib::Client cliente("127.0.0.1", puerto);
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(limite).count();
    cliente.set_connection_timeout(us / 1000000, us % 1000000);
    cliente.set_read_timeout(us / 1000000, us % 1000000);
    cliente.set_write_timeout(us / 1000000, us % 1000000);
    const auto res = cliente.Get(ruta);
    return res && res->status >= 200 && res->status < 300 &&
           res->get_header_value(CABECERA_INSTANCIA) == token_instancia();
}

}  // namespace zenth
