// The install's lock on POSIX: a Unix socket bound to a name in the abstract namespace, derived
// from the folder. Binding the name is exclusive, and the kernel frees it when the socket closes,
// at the latest when the process dies, so nothing is ever left behind on disk to go stale. The same
// socket is the channel on which a second start asks the running launcher for its window.
#include "launcher/platform/instancia_unica.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "launcher/platform/hilo.h"
#include "launcher/base/sha256.h"

namespace zenth::plataforma {
namespace fs = std::filesystem;

namespace {

constexpr const char PETICION_FRENTE[] = "frente\n";
constexpr const char RESPUESTA_FRENTE[] = "ok\n";
// How long either side waits for the other's few bytes.
constexpr std::chrono::milliseconds LIMITE_CONVERSACION{1000};
constexpr std::chrono::milliseconds PAUSA_ENTRE_INTENTOS{50};

std::string texto_errno(int codigo) { return std::strerror(codigo); }

// The same install reached through a symbolic link is the same install.
sockaddr_un direccion_de(const fs::path& carpeta, socklen_t& largo) {
    std::error_code ec;
    fs::path real = fs::canonical(carpeta, ec);
    if (ec) real = fs::absolute(carpeta, ec).lexically_normal();
    const std::string huella = sha256_hex(real.native()).value_or(real.native());
    const std::string nombre = "zenth-launcher/" + huella.substr(0, 64);
    sockaddr_un dir{};
    dir.sun_family = AF_UNIX;
    // Abstract: the first byte of the path is NUL and the name is exactly the bytes that follow.
    const size_t n = std::min(nombre.size(), sizeof dir.sun_path - 1);
    std::memcpy(dir.sun_path + 1, nombre.data(), n);
    largo = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
    return dir;
}

void poner_limite(int fd, std::chrono::milliseconds limite) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(limite.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((limite.count() % 1000) * 1000);
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Reads until a line end, the peer's end or `maximo` bytes, within the socket's time-out.
std::string leer_linea(int fd, size_t maximo) {
    std::string linea;
    char c;
    while (linea.size() < maximo) {
        const ssize_t n = recv(fd, &c, 1, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        linea += c;
        if (c == '\n') break;
    }
    return linea;
}

bool enviar_todo(int fd, const char* datos, size_t largo) {
    while (largo > 0) {
        const ssize_t n = send(fd, datos, largo, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        datos += n;
        largo -= static_cast<size_t>(n);
    }
    return true;
}

// Asks the holder of the name for its window; true when it answered.
bool pedir_frente(const sockaddr_un& dir, socklen_t largo) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    poner_limite(fd, LIMITE_CONVERSACION);
    bool atendida = false;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&dir), largo) == 0 &&
        enviar_todo(fd, PETICION_FRENTE, sizeof PETICION_FRENTE - 1))
        atendida = leer_linea(fd, 16) == RESPUESTA_FRENTE;
    close(fd);
    return atendida;
}

}  // namespace

struct InstanciaUnica::Impl {
    // Shared with the listening thread, which nobody joins and may outlive this object.
    struct Estado {
        int fd = -1;
        std::atomic<bool> cerrando{false};
        std::mutex mutex;
        std::condition_variable cv;
        bool hilo_fuera = false;                // guarded by mutex
        std::function<void()> traer_al_frente;  // guarded by mutex
    };
    std::shared_ptr<Estado> estado = std::make_shared<Estado>();
    std::atomic<bool> soltada{false};  // soltar() may come from a page call and from start-up

    static void atender(const std::shared_ptr<Estado>& e) {
        while (!e->cerrando) {
            const int cliente = accept4(e->fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (cliente < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                // Shut down by soltar(), or a failure that would only repeat.
                break;
            }
            // Only the same user's processes may ask: any other could not have started this install.
            ucred credenciales{};
            socklen_t largo = sizeof credenciales;
            const bool mismo_usuario =
                getsockopt(cliente, SOL_SOCKET, SO_PEERCRED, &credenciales, &largo) == 0 && credenciales.uid == getuid();
            poner_limite(cliente, LIMITE_CONVERSACION);
            if (mismo_usuario && leer_linea(cliente, 16) == PETICION_FRENTE) {
                std::function<void()> traer;
                {
                    std::lock_guard lock(e->mutex);
                    traer = e->traer_al_frente;
                }
                try {
                    if (traer) traer();
                } catch (...) {
                    // The answer still goes: the asking start must end either way.
                }
                enviar_todo(cliente, RESPUESTA_FRENTE, sizeof RESPUESTA_FRENTE - 1);
            }
            close(cliente);
        }
        {
            std::lock_guard lock(e->mutex);
            e->hilo_fuera = true;
        }
        e->cv.notify_all();
    }
};

InstanciaUnica::InstanciaUnica(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

InstanciaUnica::~InstanciaUnica() { soltar(); }

void InstanciaUnica::al_pedir_frente(std::function<void()> traer_al_frente) {
    std::lock_guard lock(impl_->estado->mutex);
    impl_->estado->traer_al_frente = std::move(traer_al_frente);
}

void InstanciaUnica::soltar() {
    if (impl_->soltada.exchange(true)) return;
    auto& e = *impl_->estado;
    e.cerrando = true;
    // Wakes the listening thread out of accept; the name stays bound until the close below, which
    // waits until that thread is done with the descriptor so that its number cannot be reused
    // under it.
    shutdown(e.fd, SHUT_RDWR);
    {
        std::unique_lock lock(e.mutex);
        e.cv.wait_for(lock, std::chrono::seconds(2), [&] { return e.hilo_fuera; });
        if (!e.hilo_fuera) return;  // never seen: keep the descriptor rather than risk it
    }
    close(e.fd);
}

TomaInstancia tomar_instancia_unica(const fs::path& carpeta, std::chrono::milliseconds limite) {
    TomaInstancia toma;
    socklen_t largo = 0;
    const sockaddr_un dir = direccion_de(carpeta, largo);
    const auto fin = std::chrono::steady_clock::now() + limite;
    bool esperada = false;
    for (;;) {
        // Close-on-exec: the game and the update script must not inherit the lock and keep it
        // after the launcher has gone.
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            toma.motivo = "socket: " + texto_errno(errno);
            return toma;
        }
        if (bind(fd, reinterpret_cast<const sockaddr*>(&dir), largo) == 0) {
            if (listen(fd, 16) != 0) {
                toma.motivo = "listen: " + texto_errno(errno);
                close(fd);
                return toma;
            }
            auto impl = std::make_unique<InstanciaUnica::Impl>();
            impl->estado->fd = fd;
            try {
                lanzar_hilo_independiente([estado = impl->estado] { InstanciaUnica::Impl::atender(estado); });
            } catch (...) {
                // The lock holds without the channel; a second start then finds nobody answering.
                std::lock_guard lock(impl->estado->mutex);
                impl->estado->hilo_fuera = true;
            }
            toma.resultado = TomaInstancia::Resultado::Tomada;
            toma.instancia = std::make_unique<InstanciaUnica>(std::move(impl));
            toma.tras_relevo = esperada;
            return toma;
        }
        const int error = errno;
        close(fd);
        if (error != EADDRINUSE) {
            toma.motivo = "bind: " + texto_errno(error);
            return toma;
        }
        if (pedir_frente(dir, largo)) {
            toma.resultado = TomaInstancia::Resultado::OtraEnMarcha;
            return toma;
        }
        // The holder is ending (its name goes with it) or does not answer.
        if (std::chrono::steady_clock::now() >= fin) {
            toma.motivo = "otro launcher de esta carpeta tiene el bloqueo y no responde";
            return toma;
        }
        esperada = true;
        std::this_thread::sleep_for(PAUSA_ENTRE_INTENTOS);
    }
}

}  // namespace zenth::plataforma
