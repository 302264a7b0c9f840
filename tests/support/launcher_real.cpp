/*
 * Sets up the launcher with a test page and runs the HTTP server that page talks to. The server's
 * handlers run on other threads and share the reports, the permissions and the closing flag with
 * the test through one mutex and condition variable. A POST stores a report and wakes the waiting
 * test; permitir stores a name and wakes the GET held for it. The Receptor is created first, since
 * the page's text needs its port.
 */
#include "tests/support/launcher_real.h"

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include <httplib.h>

#include "launcher/servidor_local.h"
#include "tests/support/carpeta_temporal.h"
#include "tests/support/consola_capturada.h"

namespace zenth::pruebas {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path launcher_compilado() { return fs::path(ZENTH_LAUNCHER_COMPILADO); }

void instalar_launcher_real(const fs::path& carpeta, const std::string& pagina) {
    fs::create_directories(carpeta / "UI");
    fs::copy_file(launcher_compilado(), carpeta / launcher_compilado().filename(), fs::copy_options::overwrite_existing);
    std::ofstream(carpeta / "UI" / "index.html", std::ios::binary | std::ios::trunc) << pagina;
}

std::string reemplazar(std::string texto, const std::string& marca, const std::string& valor) {
    // The search resumes after the inserted text, so a value that contains marca is not expanded
    // again: "a" to "aa" turns "aba" into "aabaa" and stops.
    for (auto pos = texto.find(marca); pos != std::string::npos; pos = texto.find(marca, pos + valor.size()))
        texto.replace(pos, marca.size(), valor);
    return texto;
}

bool puerto_libre(int puerto) {
    CarpetaTemporal vacia;
    ServidorLocal prueba(vacia.ruta());
    // Tries the bind with the launcher's own server class; a result that tests false means the
    // port was free.
    return !prueba.enlazar(puerto);
}

// --- Receptor ---------------------------------------------------------------------------------

struct Receptor::Impl {
    httplib::Server servidor;
    int puerto = 0;
    std::thread hilo;
    mutable std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::string> informes;
    std::set<std::string> permisos;
    bool cerrando = false;
};

Receptor::Receptor() : impl_(std::make_unique<Impl>()) {
    Impl& im = *impl_;
    im.servidor.Post("/resultado", [&im](const httplib::Request& req, httplib::Response& res) {
        {
            std::lock_guard lock(im.mutex);
            im.informes.push_back(req.body);
        }
        im.cv.notify_all();
        res.set_content("ok", "text/plain");
    });
    im.servidor.Get(R"(/permiso/(.+))", [&im](const httplib::Request& req, httplib::Response& res) {
        const std::string nombre = req.matches[1];
        std::unique_lock lock(im.mutex);
        // Names stay in permisos, so a permission given before the request arrives answers it at
        // once, as it does later requests for the same name. The page gets the same "ok" when the
        // minute runs out.
        im.cv.wait_for(lock, 60s, [&] { return im.cerrando || im.permisos.count(nombre) > 0; });
        res.set_content("ok", "text/plain");
    });
    im.puerto = im.servidor.bind_to_any_port("127.0.0.1");
    im.hilo = std::thread([&im] { im.servidor.listen_after_bind(); });
    httplib::Client cliente("127.0.0.1", im.puerto);
    // Any HTTP response will do, even a 404 for "/": it shows that the server is answering.
    esperar_hasta([&] { return static_cast<bool>(cliente.Get("/")); }, 10000);
}

Receptor::~Receptor() {
    {
        std::lock_guard lock(impl_->mutex);
        // Held GETs must be released before the join, because the listening thread waits for its
        // handlers to finish and one could hold it for up to a minute.
        impl_->cerrando = true;
    }
    impl_->cv.notify_all();
    impl_->servidor.stop();
    impl_->hilo.join();
}

int Receptor::puerto() const { return impl_->puerto; }

std::optional<std::string> Receptor::esperar_informe(std::chrono::milliseconds limite) {
    std::unique_lock lock(impl_->mutex);
    if (!impl_->cv.wait_for(lock, limite, [this] { return !impl_->informes.empty(); })) return std::nullopt;
    // The report is copied, not removed, so a later call returns the same one.
    return impl_->informes.front();
}

std::optional<nlohmann::json> Receptor::esperar_informe_que(const std::function<bool(const nlohmann::json&)>& cumple,
                                                            std::chrono::milliseconds limite) {
    std::optional<nlohmann::json> hallado;
    // Kept outside the predicate so that each wake-up parses only new reports: with three seen,
    // the next search starts at index 3. This relies on informes only growing.
    std::size_t vistos = 0;
    const auto buscar = [&] {
        for (; vistos < impl_->informes.size(); ++vistos) {
            const auto j = nlohmann::json::parse(impl_->informes[vistos], nullptr, false);
            if (!j.is_discarded() && cumple(j)) {
                hallado = j;
                return true;
            }
        }
        return false;
    };
    std::unique_lock lock(impl_->mutex);
    // cumple runs with the mutex held, so it must not call informes() or permitir() on this
    // object, which would deadlock.
    impl_->cv.wait_for(lock, limite, buscar);
    return hallado;
}

std::vector<std::string> Receptor::informes() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->informes;
}

std::string Receptor::informes_en_texto() const {
    std::string r;
    for (const auto& i : informes()) r += i + "\n";
    return r;
}

void Receptor::permitir(const std::string& nombre) {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->permisos.insert(nombre);
    }
    impl_->cv.notify_all();
}

}  // namespace zenth::pruebas
