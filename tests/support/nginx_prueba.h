// Debian's nginx (/usr/sbin/nginx) as a community's web host in a test: a folder the test fills,
// served over TLS with a throw-away CA on a free loopback port, as communities host their /updates/
// folder (static files: ranges, strong ETags, keep-alive, HTTP/2, no compression, every one of them
// nginx's own default), plus a static /api/whitelist.php so that the launcher's repair runs
// against it end to end.
//
//     pruebas::NginxPrueba nginx;                       // listening when the constructor returns
//     nginx.poner_archivo_actualizacion("data/a.bin", bytes);
//     nginx.establecer_whitelist(filas);
//     LauncherAPI api(&ventana, nginx.opciones());      // WEB_BASE_URL, CA_CERTIFICADOS set
//     ... ; EXPECT_LE(nginx.conexiones(), 1u);
//
// Everything lives in a temp folder of its own: configuration, pid file, logs, nginx's temp paths,
// the certificates and the served folder (web/); nothing under /etc, /var or /run is touched.
// nginx runs in the foreground as one process (master_process off: nothing forks off to outlive
// it), under `timeout` so that even a test process that dies without its destructors leaves no
// server behind for longer than Opciones::vida_maxima. The object is the guard: detener() (the
// destructor) sends SIGTERM to that pid (timeout hands it to nginx), waits a bounded time, then
// sends SIGKILL to nginx by the pid in its pid file and to timeout.
//
// Its access log has one line per request: connection serial number, the request's number on its
// connection, status, body bytes sent, the Range header and the request line
// (lineas_registro(), conexiones()). nginx writes a line once the answer is sent, a moment after the
// client may already have it: esperar_lineas() waits for them.
//
// Both builds: nginx is a Linux program (programa_linux.h); the Windows test program under Wine
// starts it through Wine and reaches it on the same loopback. disponible() says whether it can run
// here (nginx installed, Linux or Wine); tests skip with por_que_no() otherwise.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "launcher/api/launcher_api.h"
#include "launcher/despliegue.h"
#include "tests/support/carpeta_temporal.h"

namespace zenth::pruebas {

class ProgramaLinux;

struct LineaRegistroNginx {
    std::uint64_t conexion = 0;        // $connection: one serial number per connection
    std::uint64_t numero = 0;          // $connection_requests: 1 for the first request on it
    int estado = 0;                    // $status
    std::uint64_t bytes_cuerpo = 0;    // $body_bytes_sent
    std::string rango;                 // $http_range; empty when the request had none
    std::string peticion;              // $request: "GET /updates/a.bin HTTP/2.0"

    // The request's target as sent (percent-encoding kept).
    std::string ruta() const;
    // The protocol named in the request line ("HTTP/1.1", "HTTP/2.0").
    std::string protocolo() const;
};

class NginxPrueba {
public:
    struct Opciones {
        // false: HTTP/1.1 only, as a host without HTTP/2 (a client then opens several connections).
        bool http2 = true;
        // The longest the server may live, whatever happens to the test process.
        std::chrono::seconds vida_maxima{900};
    };

    NginxPrueba();
    explicit NginxPrueba(Opciones opciones);
    ~NginxPrueba();
    NginxPrueba(const NginxPrueba&) = delete;
    NginxPrueba& operator=(const NginxPrueba&) = delete;

    // Whether nginx can run here; when not, why (for GTEST_SKIP).
    static bool disponible();
    static std::string por_que_no();

    // Idempotent: SIGTERM, a bounded wait, SIGKILL.
    void detener();
    int puerto() const { return puerto_; }
    // "https://127.0.0.1:<puerto>" ("localhost" on Windows, whose cpp-httplib client cannot match a
    // certificate's IP address; the certificate names both).
    std::string url_base() const;
    const std::filesystem::path& archivo_ca() const { return archivo_ca_; }

    // --- what it serves ------------------------------------------------------------------------
    // The served root: a file at web/<path> is served at /<path>.
    std::filesystem::path carpeta_web() const { return carpeta_ / "web"; }
    std::filesystem::path carpeta_actualizaciones() const { return carpeta_web() / "updates"; }
    // Writes bytes at web/<ruta> (UTF-8, "/" between names), parent folders made.
    std::filesystem::path poner_archivo(const std::string& ruta, std::string_view bytes) const;
    // updates/<clave>, the file the repair fetches for the whitelist row <clave>.
    std::filesystem::path poner_archivo_actualizacion(const std::string& clave, std::string_view bytes) const;
    // /api/whitelist.php answers {"success":true,"data":filas}.
    void establecer_whitelist(const nlohmann::json& filas) const;
    // The folder's files copied under updates/ and the whitelist made from them (as the reference
    // service's usar_carpeta_juego does).
    void usar_carpeta_juego(const std::filesystem::path& carpeta) const;

    // --- the launcher's side -------------------------------------------------------------------
    // WEB_BASE_URL = url_base(), CA_CERTIFICADOS = the CA file, SERVER_IP 127.0.0.1.
    Despliegue despliegue() const;
    OpcionesLauncher opciones() const;

    // --- what happened -------------------------------------------------------------------------
    std::vector<LineaRegistroNginx> lineas_registro() const;
    // Bounded wait until the access log has at least n lines.
    bool esperar_lineas(std::size_t n, std::chrono::milliseconds limite = std::chrono::seconds(10)) const;
    // Connections that carried at least one request.
    std::size_t conexiones() const;
    // nginx's error log, for a failure's message.
    std::string registro_errores() const;

private:
    bool arrancar(int puerto);

    Opciones opciones_;
    CarpetaTemporal carpeta_;
    std::filesystem::path archivo_ca_;
    int puerto_ = 0;
    std::unique_ptr<ProgramaLinux> nginx_;
};

}  // namespace zenth::pruebas
