/*
 * Prepares a folder with certificates, a whitelist and a configuration, runs nginx on it under
 * timeout, and reads back from its logs what it did. The constructor writes what nginx needs
 * before the first arrancar(), which rewrites the configuration for the port it tries and returns
 * true only once that port takes a connection. Later changes to files or to the whitelist are
 * plain writes under web/, so they need no restart. Of the logs, error.log decides whether another
 * port is worth trying, and acceso.log is parsed afresh for each question about requests and
 * connections.
 */
#include "tests/support/nginx_prueba.h"

#include <set>
#include <sstream>
#include <stdexcept>

#include "launcher/base/texto.h"
#include "tests/support/conexion_tcp.h"
#include "tests/support/consola_capturada.h"
#include "tests/support/programa_linux.h"
#include "tests/support/servicio_prueba.h"
#include "tools/servicio_referencia/cripto.h"
#include "tools/servicio_referencia/servicio_referencia.h"

namespace zenth::pruebas {
namespace {

namespace fs = std::filesystem;

constexpr const char* NGINX = "/usr/sbin/nginx";
constexpr const char* TIMEOUT = "/usr/bin/timeout";

// A quoted nginx string: the paths Wine names hold characters nginx reads specially (":" in
// "dosdevices/c:").
std::string entre_comillas(const std::string& s) { return "\"" + s + "\""; }

// Every path nginx would otherwise take from its build (/var/lib/nginx, /var/log/nginx, /run) is
// given here, inside the test's folder.
std::string configuracion(const std::string& c, int puerto, bool http2) {
    // c is already a Linux path (arrancar() converts it), because nginx reads these names itself
    // even when the test program runs under Wine.
    const auto en = [&](const std::string& relativa) { return entre_comillas(c + "/" + relativa); };
    std::ostringstream o;
    // The log_format order is a contract with lineas_registro(): four numbers, then two quoted
    // fields, quoted because a request line holds spaces. Change both together.
    o << "# Written by the test fixture NginxPrueba; nginx's defaults for static files are the point.\n"
      << "daemon off;\n"
      << "master_process off;\n"
      << "pid " << en("nginx.pid") << ";\n"
      << "error_log " << en("logs/error.log") << " warn;\n"
      << "events { worker_connections 512; }\n"
      << "http {\n"
      << "    default_type application/octet-stream;\n"
      << "    log_format pruebas '$connection $connection_requests $status $body_bytes_sent \"$http_range\" "
         "\"$request\"';\n"
      << "    access_log " << en("logs/acceso.log") << " pruebas;\n"
      << "    client_body_temp_path " << en("temp/cuerpo") << ";\n"
      << "    proxy_temp_path " << en("temp/proxy") << ";\n"
      << "    fastcgi_temp_path " << en("temp/fastcgi") << ";\n"
      << "    uwsgi_temp_path " << en("temp/uwsgi") << ";\n"
      << "    scgi_temp_path " << en("temp/scgi") << ";\n"
      << "    gzip off;\n"
      << "    server {\n"
      << "        listen 127.0.0.1:" << puerto << " ssl" << (http2 ? " http2" : "") << ";\n"
      << "        server_name localhost;\n"
      << "        ssl_certificate " << en("tls/servidor.pem") << ";\n"
      << "        ssl_certificate_key " << en("tls/servidor.key") << ";\n"
      << "        ssl_protocols TLSv1.2 TLSv1.3;\n"
      << "        root " << en("web") << ";\n"
      << "        location = /api/whitelist.php { default_type application/json; }\n"
      << "    }\n"
      << "}\n";
    return o.str();
}

// Takes the next quoted field and leaves the stream just after its closing quote, so calls can
// follow one another: from "bytes=0-99" "GET /a HTTP/1.1" the first call gives bytes=0-99, the
// second GET /a HTTP/1.1. Without an opening quote the result is empty and that character stays
// unread.
std::string sin_comillas(std::istream& in) {
    std::string s;
    in >> std::ws;
    if (in.peek() != '"') return s;
    in.get();
    std::getline(in, s, '"');
    return s;
}

}  // namespace

// The second word of the request line: "GET /updates/a.bin HTTP/2.0" gives /updates/a.bin. Empty
// when there are fewer than two words.
std::string LineaRegistroNginx::ruta() const {
    std::istringstream in(peticion);
    std::string metodo, ruta;
    in >> metodo >> ruta;
    return ruta;
}

std::string LineaRegistroNginx::protocolo() const {
    // Searched from the end: in "GET /a HTTP/1.1" the last space is at 6, so the result starts at
    // 7. A line with no space gives an empty string.
    const size_t espacio = peticion.rfind(' ');
    return espacio == std::string::npos ? std::string() : peticion.substr(espacio + 1);
}

bool NginxPrueba::disponible() { return por_que_no().empty(); }

// An empty string means nginx can run; disponible() depends on that. The platform is checked
// first, so the Linux path is only looked up where Linux programs exist.
std::string NginxPrueba::por_que_no() {
    if (!hay_programas_linux()) return "nginx is a Linux program: this is neither Linux nor Wine";
    if (!fs::exists(ruta_local(NGINX))) return "nginx is not installed (Debian package nginx)";
    return "";
}

NginxPrueba::NginxPrueba() : NginxPrueba(Opciones{}) {}

// archivo_ca_ is built from carpeta_, so carpeta_ must stay declared before it in the class:
// members are initialised in declaration order.
NginxPrueba::NginxPrueba(Opciones opciones) : opciones_(opciones), archivo_ca_(carpeta_ / "tls" / "ca.pem") {
    if (!disponible()) throw std::runtime_error("NginxPrueba: " + por_que_no());
    for (const char* sub : {"logs", "temp", "web/updates", "web/api"}) fs::create_directories(carpeta_ / sub);

    // The CA signs the server's certificate, and clients are given only the CA's. The CA's private
    // key is never written to the folder; it goes away with this constructor.
    auto clave_ca = referencia::generar_clave_ec();
    auto clave = referencia::generar_clave_ec();
    auto ca = referencia::crear_ca("Zenth CA de pruebas (nginx)", clave_ca.get(), 2);
    auto cert = referencia::crear_certificado_servidor("localhost", {"IP:127.0.0.1", "DNS:localhost"}, clave.get(),
                                                       ca.get(), clave_ca.get(), 2);
    carpeta_.escribir("tls/ca.pem", referencia::pem_de_certificado(ca.get()));
    carpeta_.escribir("tls/servidor.pem", referencia::pem_de_certificado(cert.get()));
    carpeta_.escribir("tls/servidor.key", referencia::pem_de_clave(clave.get()));
    // An empty list, so that /api/whitelist.php already answers with valid JSON before a test sets
    // its own rows.
    establecer_whitelist(nlohmann::json::array());

    // A free port is only free until someone takes it: nginx that cannot bind it ends at once, and
    // another port is tried.
    for (int intento = 0; intento < 5; ++intento) {
        int libre = 0;
        {
            // The inner block destroys the probe before arrancar() runs, so it does not compete
            // with nginx for the port.
            referencia::PuertoCerrado sonda;
            libre = sonda.puerto();
        }
        if (arrancar(libre)) return;
        // Only a port already taken ("Address already in use") justifies another attempt; any
        // other error would come back on every port.
        if (registro_errores().find("in use") == std::string::npos) break;
    }
    const std::string errores = registro_errores();
    // A constructor that throws gets no destructor call, so nothing may be left running at this
    // point.
    detener();
    throw std::runtime_error("NginxPrueba: nginx did not start: " + errores);
}

// On success puerto_ is set and nginx_ holds the process; on failure nginx_ is null, ready for
// another attempt.
bool NginxPrueba::arrancar(int puerto) {
    const std::string c = ruta_linux(carpeta_.ruta());
    carpeta_.escribir("nginx.conf", configuracion(c, puerto, opciones_.http2));
    // Emptied for each attempt, so that the constructor's search for "in use" cannot match an
    // earlier port's failure.
    carpeta_.escribir("logs/error.log", "");
    // timeout sends SIGTERM after vida_maxima and SIGKILL 5 seconds later: with the default 900,
    // at 905 seconds. The -e option names the same error log as the configuration, so that errors
    // met before the configuration is read land there too.
    nginx_ = std::make_unique<ProgramaLinux>(
        std::vector<std::string>{TIMEOUT, "-k", "5", std::to_string(opciones_.vida_maxima.count()), NGINX, "-p",
                                 c + "/", "-c", c + "/nginx.conf", "-e", c + "/logs/error.log"},
        carpeta_ / "logs" / "salida.txt", carpeta_ / "logs" / "salida.txt.err");
    // Ready: the port takes connections. Not ready: nginx ended (its reason is in the error log).
    const bool listo = esperar_hasta(
        [&] {
            // True here only ends the wait early; the check after the wait tells a finished nginx
            // from a ready one.
            if (nginx_->esperar_fin(std::chrono::milliseconds(0))) return true;
            try {
                ConexionTcp prueba(puerto);
                return true;
            } catch (const std::exception&) {
                return false;
            }
        },
        20000);
    // Asked again because the connection may have been taken by another program holding the port
    // while nginx failed to bind it.
    if (listo && !nginx_->esperar_fin(std::chrono::milliseconds(0))) {
        puerto_ = puerto;
        return true;
    }
    nginx_.reset();
    return false;
}

NginxPrueba::~NginxPrueba() { detener(); }

void NginxPrueba::detener() {
    if (!nginx_) return;
    // SIGTERM to `timeout` reaches nginx (timeout passes it on), which then closes at once.
    nginx_->senal(15);
    // SIGKILL cannot be caught, so timeout could not pass it on: killing timeout first would leave
    // nginx running.
    if (!nginx_->esperar_fin(std::chrono::seconds(10))) {
        // Beyond its bound: nginx itself by its pid file, then the timeout program.
        const std::string pid = leer_archivo(carpeta_ / "nginx.pid");
        // The pid is cut at the line end: "1234\n" becomes "1234". With no line end, find_first_of
        // gives npos and the whole text is used.
        if (!pid.empty())
            ejecutar_programa_linux({"/bin/kill", "-9", pid.substr(0, pid.find_first_of("\r\n"))}, {}, {},
                                    std::chrono::seconds(10));
        nginx_->senal(9);
        nginx_->esperar_fin(std::chrono::seconds(10));
    }
    nginx_.reset();
}

std::string NginxPrueba::url_base() const {
#ifdef _WIN32
    const char* host = "localhost";
#else
    const char* host = "127.0.0.1";
#endif
    return std::string("https://") + host + ":" + std::to_string(puerto_);
}

fs::path NginxPrueba::poner_archivo(const std::string& ruta, std::string_view bytes) const {
    return carpeta_.escribir("web/" + ruta, bytes);
}

fs::path NginxPrueba::poner_archivo_actualizacion(const std::string& clave, std::string_view bytes) const {
    return poner_archivo("updates/" + clave, bytes);
}

// A static file despite its extension: no PHP runs here, and the exact-match location in
// configuracion() gives it the JSON type.
void NginxPrueba::establecer_whitelist(const nlohmann::json& filas) const {
    poner_archivo("api/whitelist.php", nlohmann::json{{"success", true}, {"data", filas}}.dump());
}

void NginxPrueba::usar_carpeta_juego(const fs::path& carpeta) const {
    // File by file: mingw's std::filesystem::copy refuses a recursive copy into a folder that exists.
    for (const auto& e : fs::recursive_directory_iterator(carpeta)) {
        // With carpeta /j, the file /j/data/a.bin goes to updates/data/a.bin. The iterator yields
        // a folder before its contents, so the destination folder exists when copy_file needs it.
        // Files already under updates/ that carpeta lacks are left there.
        const fs::path destino = carpeta_actualizaciones() / e.path().lexically_relative(carpeta);
        if (e.is_directory())
            fs::create_directories(destino);
        else if (e.is_regular_file())
            fs::copy_file(e.path(), destino, fs::copy_options::overwrite_existing);
    }
    // Written last, so the new list is served only once the files it names are in place.
    establecer_whitelist(referencia::filas_de_carpeta(carpeta));
}

Despliegue NginxPrueba::despliegue() const {
    Despliegue d;
    d.WEB_BASE_URL = url_base();
    d.LAUNCHER_KEY = CLAVE_LAUNCHER_PRUEBA;
    d.SERVER_IP = "127.0.0.1";
    // In the test program's own path form, not the ruta_linux() one: it is the launcher that opens
    // this file, not nginx.
    d.CA_CERTIFICADOS = archivo_ca_.string();
    return d;
}

OpcionesLauncher NginxPrueba::opciones() const { return opciones_de_prueba(despliegue()); }

std::vector<LineaRegistroNginx> NginxPrueba::lineas_registro() const {
    std::vector<LineaRegistroNginx> lineas;
    std::istringstream registro(leer_archivo(carpeta_ / "logs" / "acceso.log"));
    for (std::string texto; std::getline(registro, texto);) {
        std::istringstream in(texto);
        LineaRegistroNginx l;
        if (!(in >> l.conexion >> l.numero >> l.estado >> l.bytes_cuerpo)) continue;
        l.rango = sin_comillas(in);
        // nginx logs "-" for a variable without a value.
        if (l.rango == "-") l.rango.clear();
        l.peticion = sin_comillas(in);
        lineas.push_back(std::move(l));
    }
    return lineas;
}

// Each poll reads and parses the whole log again. More than n lines also count as success; false
// means the limit passed first.
bool NginxPrueba::esperar_lineas(std::size_t n, std::chrono::milliseconds limite) const {
    return esperar_hasta([&] { return lineas_registro().size() >= n; }, static_cast<int>(limite.count()));
}

// Counts distinct serial numbers: requests on connections 7, 7 and 9 give 2.
std::size_t NginxPrueba::conexiones() const {
    std::set<std::uint64_t> vistas;
    for (const auto& l : lineas_registro()) vistas.insert(l.conexion);
    return vistas.size();
}

std::string NginxPrueba::registro_errores() const { return leer_archivo(carpeta_ / "logs" / "error.log"); }

}  // namespace zenth::pruebas
