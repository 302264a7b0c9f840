// HTTPS client for the community web service: the five requests the launcher makes, and the small
// pure helpers their callers share.
//
// Every request:
//   - goes over HTTPS with certificate and host-name verification on. Trust is the system store,
//     or exactly the PEM bundle named by Despliegue::CA_CERTIFICADOS when that is set;
//   - is bounded per step: the time-out limits the connection (TCP and TLS handshake) and each
//     single wait for data, never the whole exchange, so a slow but steady transfer goes on;
//   - follows no redirect: a 3xx answer is a status outside 200-299 like any other;
//   - never throws: a failure comes back as a value (FalloWeb) with a description in Spanish for
//     the caller's console line. No description ever holds LAUNCHER_KEY.
// Safe to call from any thread at the same time; nothing is shared between calls or cached.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "launcher/despliegue.h"

namespace zenth::web {

using json = nlohmann::json;

inline constexpr const char* RUTA_WHITELIST = "/api/whitelist.php";
inline constexpr const char* RUTA_VERIFICACION = "/api/verificar.php";
inline constexpr const char* RUTA_VERSION = "/launcher-version.json";
inline constexpr const char* PREFIJO_DESCARGAS = "/updates/";
inline constexpr const char* CABECERA_CLAVE = "X-Zenth-Launcher";
inline constexpr const char* AGENTE_NAVEGADOR = "Mozilla/5.0";
// The header line itself, whole: GCC 12 misreads "User-Agent: " + AGENTE_NAVEGADOR as an overflow.
inline constexpr const char* LINEA_AGENTE_NAVEGADOR = "User-Agent: Mozilla/5.0";

// A whole executable is held in memory; an answer larger than this is refused rather than
// exhausting memory.
inline constexpr std::uint64_t LIMITE_DESCARGA_LAUNCHER = 512ull * 1024 * 1024;

enum class TipoFallo {
    direccion_no_valida,  // the address is not an https:// URL we can use
    conexion,             // refused, unreachable, name not resolved, cut off
    tiempo_agotado,       // the connection or a wait for data ran out of time
    tls,                  // handshake failed, untrusted certificate, wrong host name, CA file unusable
    estado_http,          // status outside 200-299
    cuerpo_incompleto,    // the connection ended before the announced Content-Length arrived
    respuesta_no_valida,  // not UTF-8, not JSON, or JSON without an object at the top
    demasiado_grande,     // the launcher download exceeded LIMITE_DESCARGA_LAUNCHER
    archivo_local,        // the downloaded file could not be written or put in place
    contenido_rechazado,  // the whole body arrived but the caller's check refused it
};

struct FalloWeb {
    TipoFallo tipo = TipoFallo::conexion;
    std::string descripcion;
    int estado_http = 0;  // the status when tipo is estado_http
};

// Either a value or a failure.
template <class T>
class Resultado {
public:
    Resultado(T valor) : v_(std::move(valor)) {}
    Resultado(FalloWeb fallo) : v_(std::move(fallo)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    const T& valor() const { return std::get<0>(v_); }
    T& valor() { return std::get<0>(v_); }
    const FalloWeb& fallo() const { return std::get<1>(v_); }

private:
    std::variant<T, FalloWeb> v_;
};

// Nothing to return besides success.
struct Hecho {};

// Where the service is and how long each kind of request may wait for it.
struct OpcionesWeb {
    Despliegue despliegue = zenth::despliegue();
    std::chrono::milliseconds timeout_whitelist{10000};
    std::chrono::milliseconds timeout_verificacion{10000};
    std::chrono::milliseconds timeout_version{5000};
    // A download that receives nothing for this long fails.
    std::chrono::milliseconds limite_estancamiento_descarga{30000};
};

// --- the five requests ---------------------------------------------------------------------

// GET WEB_BASE_URL + "/api/whitelist.php"; the answer must be a JSON object.
Resultado<json> pedir_whitelist(const Despliegue& d, std::chrono::milliseconds timeout);

// POST WEB_BASE_URL + "/api/verificar.php" with the form body "nombre=..&gpci=.." and the headers
// X-Zenth-Launcher: LAUNCHER_KEY and User-Agent: Mozilla/5.0; the answer must be a JSON object.
Resultado<json> enviar_verificacion(const Despliegue& d, std::string_view nombre, std::string_view gpci,
                                    std::chrono::milliseconds timeout);

// GET WEB_BASE_URL + "/launcher-version.json"; the answer must be a JSON object.
Resultado<json> pedir_version(const Despliegue& d, std::chrono::milliseconds timeout);

// Looks at a complete download in its temporary file before it takes its place: a text refuses it
// (and becomes the failure's description), nothing accepts it.
using ComprobarDescarga = std::function<std::optional<std::string>(const std::filesystem::path& temporal)>;

// GET WEB_BASE_URL + "/updates/" + codificar_ruta(clave) into the file destino. Missing parent
// folders of destino are created first. The bytes go to a temporary file beside destino, which
// replaces destino only once the whole body has arrived and `comprobar` (when given) has accepted
// it; on any failure or refusal the temporary file is removed and whatever was at destino stays as
// it was. limite_estancamiento bounds the connection and each wait for data.
Resultado<Hecho> descargar_archivo(const Despliegue& d, std::string_view clave,
                                   const std::filesystem::path& destino,
                                   std::chrono::milliseconds limite_estancamiento,
                                   const ComprobarDescarga& comprobar = {});

// GET of a full https:// address with User-Agent: Mozilla/5.0; the whole body in memory.
// limite_estancamiento bounds the connection and each wait for data; bodies over limite_bytes fail.
Resultado<std::string> descargar_launcher(const Despliegue& d, std::string_view url,
                                          std::chrono::milliseconds limite_estancamiento,
                                          std::uint64_t limite_bytes = LIMITE_DESCARGA_LAUNCHER);

// The same requests with the deployment and the bound of that kind of request from the options.
Resultado<json> pedir_whitelist(const OpcionesWeb& o);
Resultado<json> enviar_verificacion(const OpcionesWeb& o, std::string_view nombre, std::string_view gpci);
Resultado<json> pedir_version(const OpcionesWeb& o);
Resultado<Hecho> descargar_archivo(const OpcionesWeb& o, std::string_view clave,
                                   const std::filesystem::path& destino, const ComprobarDescarga& comprobar = {});
Resultado<std::string> descargar_launcher(const OpcionesWeb& o, std::string_view url);

// --- shared pure helpers -------------------------------------------------------------------

// Truth value of a web-service field: absent (nullptr), false, null, a zero number, an empty
// text, an empty array or an empty object mean no; anything else means yes, "false" included.
bool es_verdadero(const json* valor);
bool es_verdadero(const json& valor);
// The truth value of objeto[clave]; false when objeto is no object or lacks the key.
bool campo_verdadero(const json& objeto, std::string_view clave);

// application/x-www-form-urlencoded value: UTF-8 bytes; ASCII letters, digits and "_.-~" kept,
// space as "+", every other byte as %XX with upper-case hex.
std::string codificar_formulario(std::string_view valor);

// The form body of the verification request: "nombre=" + value + "&gpci=" + value.
std::string cuerpo_verificacion(std::string_view nombre, std::string_view gpci);

// Download path of a whitelist key: "\" turned to "/", case kept, UTF-8 bytes percent-encoded
// with "/", ASCII letters, digits and "_.-~" kept (a space becomes "%20").
std::string codificar_ruta(std::string_view clave);

// Parts of an https:// address. host has no brackets for IPv6; ruta starts with "/" and keeps any
// query; the fragment is dropped. Bytes that may not stand in a request line (controls, space,
// non-ASCII, quotes...) are percent-encoded in ruta. nullopt for any other scheme or a malformed
// authority.
struct DireccionHttps {
    std::string host;
    int puerto = 443;
    std::string ruta = "/";
};
std::optional<DireccionHttps> analizar_url_https(std::string_view url);

}  // namespace zenth::web
