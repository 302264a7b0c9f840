/*
 * Runs a small UDP responder on a thread of its own: it receives a query, lets the registered
 * callback refresh the values, builds the answer, lets the alteration replace or drop it, counts
 * the query and then sends. The values, both callbacks, the silence flag and the counters are
 * shared between that thread and the callers, so they are read and written under one mutex. A
 * caller waiting for queries is woken through the condition variable after each count.
 */
#include "tools/servidor_juego/servidor_juego_referencia.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "launcher/platform/udp.h"
#include "launcher/base/windows_1252.h"

namespace zenth::referencia {
namespace {

// Bytes 0 to 3 hold "SAMP" and byte 10, the last of the header, holds the opcode; the six between
// are not examined, only sent back in the answer.
constexpr std::size_t CABECERA = 11;

// Lowest byte first, and whatever lies above the requested bytes is dropped: 500 in 2 bytes gives
// F4 01, and 70000 gives 70 11, which reads back as 4464. `bytes` must not exceed 4, since
// shifting a 32-bit value by 32 is undefined.
void anadir_entero(std::string& s, std::uint32_t v, int bytes) {
    for (int k = 0; k < bytes; ++k) s += static_cast<char>((v >> (8 * k)) & 0xFF);
}

// The length counts the converted bytes, not the UTF-8 ones: "Español" is 8 bytes in UTF-8 and 7
// in Windows-1252, so its prefix is 07 00 00 00.
void anadir_texto(std::string& s, std::string_view utf8) {
    const std::string bytes = codificar_windows_1252(utf8);
    anadir_entero(s, static_cast<std::uint32_t>(bytes.size()), 4);
    s += bytes;
}

}  // namespace

std::string respuesta_informacion(std::string_view consulta, const DatosServidorJuego& datos) {
    std::string r(consulta.substr(0, CABECERA));
    anadir_entero(r, datos.contrasena ? 1 : 0, 1);
    anadir_entero(r, static_cast<std::uint32_t>(datos.jugadores), 2);
    anadir_entero(r, static_cast<std::uint32_t>(datos.maximo), 2);
    anadir_texto(r, datos.nombre);
    anadir_texto(r, datos.modo);
    anadir_texto(r, datos.idioma);
    return r;
}

struct ServidorJuegoReferencia::Impl {
    plataforma::SocketUdp socket;
    std::optional<plataforma::SocketUdp> socket_respuestas;
    std::thread hilo;
    std::atomic<bool> parar{false};

    mutable std::mutex mutex;
    mutable std::condition_variable cambio;
    DatosServidorJuego datos;
    Alteracion alteracion;
    std::function<void(ServidorJuegoReferencia&)> antes;
    bool callado = false;
    std::map<char, int> recibidas;

    // Throws when a socket reports an error; the thread is started only after this constructor
    // succeeds, so a failure here leaves nothing to join.
    explicit Impl(const Opciones& o)
        : socket(plataforma::DireccionIPv4{o.direccion, static_cast<std::uint16_t>(o.puerto)}) {
        if (socket.error()) throw std::runtime_error("servidor de juego de referencia: " + *socket.error());
        if (o.responder_desde) {
            socket_respuestas.emplace(plataforma::DireccionIPv4{*o.responder_desde, 0});
            if (socket_respuestas->error())
                throw std::runtime_error("servidor de juego de referencia: " + *socket_respuestas->error());
        }
    }
};

ServidorJuegoReferencia::ServidorJuegoReferencia() : ServidorJuegoReferencia(Opciones{}) {}

ServidorJuegoReferencia::ServidorJuegoReferencia(Opciones opciones) : impl_(std::make_unique<Impl>(opciones)) {
    impl_->hilo = std::thread([this] {
        auto& i = *impl_;
        while (!i.parar) {
            // The bounded wait lets the loop look at `parar` again when no query arrives.
            const auto d = i.socket.recibir(std::chrono::milliseconds(50));
            if (!d) continue;
            const std::string& q = d->datos;
            if (q.size() < CABECERA || q.compare(0, 4, "SAMP") != 0) continue;
            const char opcode = q[CABECERA - 1];
            std::function<void(ServidorJuegoReferencia&)> antes;
            {
                std::lock_guard lock(i.mutex);
                // Copied under the lock but called outside it: the callback is handed this server,
                // and a call such as establecer_datos takes the same non-recursive mutex, which
                // would deadlock if it were still held.
                antes = i.antes;
            }
            if (antes) antes(*this);
            std::optional<std::string> respuesta;
            {
                std::lock_guard lock(i.mutex);
                // Lengths must match exactly: 11 bytes for 'i' and 15 for 'p', whose answer is the
                // query itself. Other queries get no answer but are still counted below.
                if (opcode == 'i' && q.size() == CABECERA) respuesta = respuesta_informacion(q, i.datos);
                else if (opcode == 'p' && q.size() == CABECERA + 4) respuesta = q;
                // Runs with the mutex held, so the alteration must not call the methods of this
                // server that lock it. A query without an answer does not reach it.
                if (respuesta && i.alteracion) respuesta = i.alteracion(q, std::move(*respuesta));
                // Applied last, so silence also discards what the alteration returned.
                if (i.callado) respuesta.reset();
            }
            // Counted before the answer leaves: a client that has its answer must find its query
            // counted already.
            {
                std::lock_guard lock(i.mutex);
                ++i.recibidas[opcode];
            }
            i.cambio.notify_all();
            if (respuesta) (i.socket_respuestas ? *i.socket_respuestas : i.socket).enviar(d->origen, *respuesta);
        }
    });
}

ServidorJuegoReferencia::~ServidorJuegoReferencia() { detener(); }

void ServidorJuegoReferencia::detener() {
    // The flag has to be set before the join, or the loop would not end. A second call finds the
    // thread no longer joinable and does nothing, so the destructor may follow an explicit stop.
    // The callbacks run on the thread being joined and must not call this.
    impl_->parar = true;
    if (impl_->hilo.joinable()) impl_->hilo.join();
}

// Asks the socket rather than the options, where port 0 leaves the choice to the system.
int ServidorJuegoReferencia::puerto() const {
    const auto local = impl_->socket.direccion_local();
    return local ? local->puerto : 0;
}

void ServidorJuegoReferencia::establecer_datos(DatosServidorJuego datos) {
    std::lock_guard lock(impl_->mutex);
    impl_->datos = std::move(datos);
}

void ServidorJuegoReferencia::al_consultar(std::function<void(ServidorJuegoReferencia&)> antes) {
    std::lock_guard lock(impl_->mutex);
    impl_->antes = std::move(antes);
}

void ServidorJuegoReferencia::alterar_respuestas(Alteracion alteracion) {
    std::lock_guard lock(impl_->mutex);
    impl_->alteracion = std::move(alteracion);
}

void ServidorJuegoReferencia::callar(bool callado) {
    std::lock_guard lock(impl_->mutex);
    impl_->callado = callado;
}

int ServidorJuegoReferencia::consultas(char opcode) const {
    std::lock_guard lock(impl_->mutex);
    const auto it = impl_->recibidas.find(opcode);
    return it == impl_->recibidas.end() ? 0 : it->second;
}

bool ServidorJuegoReferencia::esperar_consultas(char opcode, int n, std::chrono::milliseconds limite) const {
    std::unique_lock lock(impl_->mutex);
    // The condition is tested before waiting too, so queries counted earlier can satisfy it at
    // once; false means that `limite` passed first. The counters are not reset, so `n` is a total
    // since construction, not a number of new queries.
    return impl_->cambio.wait_for(lock, limite, [&] {
        const auto it = impl_->recibidas.find(opcode);
        return it != impl_->recibidas.end() && it->second >= n;
    });
}

}  // namespace zenth::referencia
