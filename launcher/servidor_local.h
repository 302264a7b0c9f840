// The local file server: the base directory served over HTTP on the loopback address, so the
// window can load the page from "http://127.0.0.1:8080/UI/index.html" (or, when another program
// holds 8080, from a free loopback port of the launcher's own).
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "launcher/constantes.h"
#include "launcher/base/nombres_windows.h"

namespace zenth {

// Every answer of this process's server carries this header with token_instancia(): the readiness
// probe takes a server for the launcher's only when it does, so another program answering on the
// same port is never mistaken for it.
inline constexpr const char* CABECERA_INSTANCIA = "X-Zenth-Instancia";
// Random, drawn once per run; nothing outside this process can know it in advance.
const std::string& token_instancia();

// Content type for a file, chosen by its extension (any case); unknown extensions are served as
// application/octet-stream.
std::string tipo_contenido(const std::filesystem::path& archivo);

// A request whose path has a segment Windows would not open as written
// (nombre_reescrito_por_windows) is refused on every system: such names cannot be in a folder that
// is to work on Windows, and one rule keeps both builds answering alike.

// Connections the local server serves at once. Browsers open a few connections ahead of need
// (at most six to one host); each may sit idle for the read time-out before it is given up.
inline constexpr int CONEXIONES_SIMULTANEAS = 8;

// A static file server bound to 127.0.0.1 only. It answers GET (and HEAD) with the file whose path
// below the root is the request's path, percent-decoded, query ignored; 404 when there is no such
// file; 403 for any request that would reach outside the root ("..", absolute paths, drive or
// stream names, names Windows rewrites, links or junctions that lead out) or that names another
// host (DNS rebinding). Where a file is, is judged by what the system really opens, not by the
// name's text. Up to CONEXIONES_SIMULTANEAS connections are served at once; further ones wait
// their turn in the order they arrive.
class ServidorLocal {
public:
    explicit ServidorLocal(const std::filesystem::path& raiz);
    ~ServidorLocal();
    ServidorLocal(const ServidorLocal&) = delete;
    ServidorLocal& operator=(const ServidorLocal&) = delete;

    // Binds 127.0.0.1:puerto (0: any free port). Returns the reason when the port cannot be taken.
    std::optional<std::string> enlazar(int puerto);
    int puerto() const;

    // Serves on the calling thread until detener(). Needs a successful enlazar().
    void servir();
    // Any thread.
    void detener();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Body of the server thread. Makes directorio_base the process's working directory (for good),
// then runs al_cambiar_directorio, then serves directorio_base on 127.0.0.1:puerto for the life of
// the process. When that port cannot be taken (another program holds it, or the system refuses
// it) it serves on a free loopback port instead and says so in one console line. al_enlazar hears
// the port actually bound, or 0 when none could be (the reason then goes to stderr and the
// function returns).
void iniciar_servidor_local(const std::string& directorio_base, int puerto = PORT,
                            const std::function<void()>& al_cambiar_directorio = {},
                            const std::function<void(int puerto_enlazado)>& al_enlazar = {});

// One readiness probe: an HTTP GET of http://127.0.0.1:puerto<ruta> that gives up after limite;
// true when the answer has a success status and comes from this process's own server (it carries
// CABECERA_INSTANCIA with token_instancia()).
bool pagina_responde(int puerto, const std::string& ruta, std::chrono::milliseconds limite);

}  // namespace zenth
