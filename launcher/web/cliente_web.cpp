#include "launcher/web/cliente_web.h"

#include <atomic>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <random>
#include <vector>

#include "launcher/base/texto.h"
#include "launcher/web/curl_comun.h"

namespace zenth::web {
namespace {

// JSON answers are small (the whitelist of a whole game folder is a few hundred KB); anything far
// beyond that is refused rather than held in memory.
constexpr std::uint64_t LIMITE_RESPUESTA_JSON = 64ull * 1024 * 1024;

// The status stays 0 unless a caller passes one, which happens here only for estado_http.
FalloWeb fallo(TipoFallo tipo, std::string descripcion, int estado = 0) {
    return FalloWeb{tipo, std::move(descripcion), estado};
}

// Compares explicit ASCII ranges because isalnum depends on the locale; a byte of 0x80 or more is
// therefore never kept.
bool es_no_reservado(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || c == '-' || c == '~';
}

// The parameter is unsigned because its high half indexes HEX; a negative char would shift to a
// negative index. For 0xC3 the shift gives 12 and the mask 3, so "%C3" is appended.
void anadir_hex(std::string& out, unsigned char c) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    out += '%';
    out += HEX[c >> 4];
    out += HEX[c & 0x0F];
}

struct Peticion {
    bool post = false;
    std::string url;
    std::vector<std::string> cabeceras;  // "Name: value"
    std::string cuerpo;
    std::chrono::milliseconds timeout{10000};
};

std::optional<FalloWeb> ejecutar(const Despliegue& d, const Peticion& p, curl::Receptor receptor) {
    curl::Transferencia t(d, p.url, p.timeout, std::move(receptor));
    if (!t.fallo_previo()) {
        for (const auto& linea : p.cabeceras) t.anadir_cabecera(linea);
        if (p.post) t.usar_post(p.cuerpo);
    }
    if (auto f = curl::ejecutar(t)) return std::move(f->fallo);
    return std::nullopt;
}

// The whole body in memory, up to a limit.
std::optional<FalloWeb> ejecutar_en_memoria(const Despliegue& d, const Peticion& p, std::string& cuerpo,
                                            std::uint64_t limite) {
    curl::Receptor r;
    r.al_recibir = [&](const char* datos, size_t n) -> std::optional<FalloWeb> {
        if (cuerpo.size() + n > limite)
            return fallo(TipoFallo::demasiado_grande,
                         "la respuesta supera el límite de " + std::to_string(limite) + " bytes");
        cuerpo.append(datos, n);
        return std::nullopt;
    };
    return ejecutar(d, p, std::move(r));
}

// Only an object passes, so callers can look up keys without testing the type first.
Resultado<json> interpretar_objeto_json(const std::string& cuerpo) {
    if (!es_utf8_valido(cuerpo)) return fallo(TipoFallo::respuesta_no_valida, "la respuesta no es texto UTF-8 válido");
    json j = json::parse(cuerpo, nullptr, /*allow_exceptions=*/false);
    // With exceptions off, a syntax error yields a discarded value. It is tested before is_object,
    // which would also fail but blame the wrong cause.
    if (j.is_discarded()) return fallo(TipoFallo::respuesta_no_valida, "la respuesta no es JSON válido");
    if (!j.is_object())
        return fallo(TipoFallo::respuesta_no_valida,
                     std::string("la respuesta JSON no es un objeto (es ") + j.type_name() + ")");
    return j;
}

Resultado<json> pedir_json(const Despliegue& d, Peticion p) {
    std::string cuerpo;
    if (auto f = ejecutar_en_memoria(d, p, cuerpo, LIMITE_RESPUESTA_JSON)) return *f;
    return interpretar_objeto_json(cuerpo);
}

// Gives eight hex digits that keep simultaneous downloads to the same destination in separate
// temporary files. The generator belongs to its thread and needs no lock; the atomic counter is
// shared, so it varies the result even between threads seeded alike.
std::string sufijo_aleatorio() {
    static std::atomic<unsigned> contador{0};
    thread_local std::mt19937 gen{std::random_device{}()};
    char buf[20];
    // An odd multiplier maps different counter values to different products modulo 2^32, and
    // unsigned overflow wraps by definition.
    const unsigned n = gen() ^ (contador.fetch_add(1) * 2654435761u);
    std::snprintf(buf, sizeof buf, "%08x", n);
    return buf;
}

}  // namespace

// --- requests ----------------------------------------------------------------------------------

Resultado<json> pedir_whitelist(const Despliegue& d, std::chrono::milliseconds timeout) {
    Peticion p;
    // The parts are joined as they stand and the path starts with a slash, so a base address
    // ending in one would give a double slash.
    p.url = d.WEB_BASE_URL + RUTA_WHITELIST;
    p.timeout = timeout;
    return pedir_json(d, std::move(p));
}

Resultado<json> enviar_verificacion(const Despliegue& d, std::string_view nombre, std::string_view gpci,
                                    std::chrono::milliseconds timeout) {
    Peticion p;
    p.post = true;
    p.url = d.WEB_BASE_URL + RUTA_VERIFICACION;
    p.timeout = timeout;
    p.cabeceras = {std::string(CABECERA_CLAVE) + ": " + d.LAUNCHER_KEY,
                   std::string(LINEA_AGENTE_NAVEGADOR),
                   "Content-Type: application/x-www-form-urlencoded"};
    p.cuerpo = cuerpo_verificacion(nombre, gpci);
    return pedir_json(d, std::move(p));
}

Resultado<json> pedir_version(const Despliegue& d, std::chrono::milliseconds timeout) {
    Peticion p;
    p.url = d.WEB_BASE_URL + RUTA_VERSION;
    p.timeout = timeout;
    return pedir_json(d, std::move(p));
}

Resultado<Hecho> descargar_archivo(const Despliegue& d, std::string_view clave,
                                   const std::filesystem::path& destino,
                                   std::chrono::milliseconds limite_estancamiento,
                                   const ComprobarDescarga& comprobar) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path carpeta = destino.parent_path();
    if (!carpeta.empty()) {
        fs::create_directories(carpeta, ec);
        if (ec) return fallo(TipoFallo::archivo_local, "no se pudo crear la carpeta " + texto_de_ruta(carpeta));
    }

    fs::path temporal = destino;
    temporal += ".descarga-" + sufijo_aleatorio();
    std::ofstream salida;

    Peticion p;
    p.url = d.WEB_BASE_URL + PREFIJO_DESCARGAS + codificar_ruta(clave);
    p.timeout = limite_estancamiento;

    // The local file is touched only once the service has said yes.
    curl::Receptor r;
    r.al_empezar = [&](const curl::Cabeceras&) -> std::optional<FalloWeb> {
        salida.open(temporal, std::ios::binary | std::ios::trunc);
        if (!salida) return fallo(TipoFallo::archivo_local, "no se pudo crear " + texto_de_ruta(temporal));
        return std::nullopt;
    };
    r.al_recibir = [&](const char* datos, size_t n) -> std::optional<FalloWeb> {
        salida.write(datos, static_cast<std::streamsize>(n));
        if (!salida) return fallo(TipoFallo::archivo_local, "no se pudo escribir " + texto_de_ruta(temporal));
        return std::nullopt;
    };

    auto f = ejecutar(d, p, std::move(r));
    if (salida.is_open()) {
        salida.close();
        if (!f && salida.fail())
            f = fallo(TipoFallo::archivo_local, "no se pudo escribir " + texto_de_ruta(temporal));
    }
    if (!f && comprobar) {
        if (auto rechazo = comprobar(temporal)) f = fallo(TipoFallo::contenido_rechazado, std::move(*rechazo));
    }
    if (!f) {
        fs::rename(temporal, destino, ec);
        if (ec) f = fallo(TipoFallo::archivo_local, "no se pudo reemplazar " + texto_de_ruta(destino));
    }
    if (f) {
        fs::remove(temporal, ec);
        return *f;
    }
    return Hecho{};
}

Resultado<std::string> descargar_launcher(const Despliegue& d, std::string_view url,
                                          std::chrono::milliseconds limite_estancamiento,
                                          std::uint64_t limite_bytes) {
    Peticion p;
    p.url = std::string(url);
    p.timeout = limite_estancamiento;
    p.cabeceras = {std::string(LINEA_AGENTE_NAVEGADOR)};
    std::string cuerpo;
    if (auto f = ejecutar_en_memoria(d, p, cuerpo, limite_bytes)) return *f;
    return cuerpo;
}

Resultado<json> pedir_whitelist(const OpcionesWeb& o) {
    return pedir_whitelist(o.despliegue, o.timeout_whitelist);
}
Resultado<json> enviar_verificacion(const OpcionesWeb& o, std::string_view nombre, std::string_view gpci) {
    return enviar_verificacion(o.despliegue, nombre, gpci, o.timeout_verificacion);
}
Resultado<json> pedir_version(const OpcionesWeb& o) { return pedir_version(o.despliegue, o.timeout_version); }
Resultado<Hecho> descargar_archivo(const OpcionesWeb& o, std::string_view clave,
                                   const std::filesystem::path& destino, const ComprobarDescarga& comprobar) {
    return descargar_archivo(o.despliegue, clave, destino, o.limite_estancamiento_descarga, comprobar);
}
Resultado<std::string> descargar_launcher(const OpcionesWeb& o, std::string_view url) {
    // limite_bytes is left at its default, LIMITE_DESCARGA_LAUNCHER.
    return descargar_launcher(o.despliegue, url, o.limite_estancamiento_descarga);
}

// --- pure helpers ------------------------------------------------------------------------------

bool es_verdadero(const json& v) {
    switch (v.type()) {
        case json::value_t::null:
            return false;
        case json::value_t::boolean:
            return v.get<bool>();
        case json::value_t::number_integer:
            return v.get<std::int64_t>() != 0;
        // The parser stores non-negative integers as unsigned, and those above the int64_t maximum
        // do not fit the signed case.
        case json::value_t::number_unsigned:
            return v.get<std::uint64_t>() != 0;
        case json::value_t::number_float:
            // Negative zero compares equal to 0.0 and so counts as false.
            return v.get<double>() != 0.0;
        case json::value_t::string:
            // Only the length matters, so the text "0" counts as true.
            return !v.get_ref<const std::string&>().empty();
        case json::value_t::array:
        case json::value_t::object:
        case json::value_t::binary:
            return !v.empty();
        case json::value_t::discarded:
            return false;
    }
    return false;
}

bool es_verdadero(const json* v) { return v != nullptr && es_verdadero(*v); }

bool campo_verdadero(const json& objeto, std::string_view clave) {
    if (!objeto.is_object()) return false;
    // find reports a missing key through end(), whereas operator[] on a const json is undefined
    // for one.
    const auto it = objeto.find(clave);
    return it != objeto.end() && es_verdadero(*it);
}

// Works on bytes, not characters: "ñ" is two bytes in UTF-8 and becomes "%C3%B1".
std::string codificar_formulario(std::string_view valor) {
    std::string out;
    // Three output bytes for each input byte is the worst case, so the text needs no further
    // growth.
    out.reserve(valor.size() * 3);
    for (const char ch : valor) {
        const auto c = static_cast<unsigned char>(ch);
        if (es_no_reservado(c))
            out += ch;
        else if (c == ' ')
            out += '+';
        else
            anadir_hex(out, c);
    }
    return out;
}

// Both values are encoded before joining, so "&" or "=" inside one cannot start another field: the
// name "A&B" with gpci "1" gives "nombre=A%26B&gpci=1".
std::string cuerpo_verificacion(std::string_view nombre, std::string_view gpci) {
    return "nombre=" + codificar_formulario(nombre) + "&gpci=" + codificar_formulario(gpci);
}

// Expects a raw key, since a "%" in it becomes "%25". Unlike in a form value, a space cannot be
// "+", which stands for itself in a path. "Data\my file.txt" becomes "Data/my%20file.txt".
std::string codificar_ruta(std::string_view clave) {
    std::string out;
    out.reserve(clave.size() * 3);
    for (const char ch : clave) {
        const auto c = static_cast<unsigned char>(ch == '\\' ? '/' : ch);
        if (es_no_reservado(c) || c == '/')
            out += static_cast<char>(c);
        else
            anadir_hex(out, c);
    }
    return out;
}

// Cuts off scheme, authority and path in turn. With ":8443/a b?x=1#top" after the host, puerto
// becomes 8443 and ruta "/a%20b?x=1".
std::optional<DireccionHttps> analizar_url_https(std::string_view url) {
    constexpr std::string_view ESQUEMA = "https://";
    // The loop below indexes url without a bounds check, so a shorter text must be refused first.
    if (url.size() < ESQUEMA.size()) return std::nullopt;
    for (size_t i = 0; i < ESQUEMA.size(); ++i) {
        const char c = url[i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != ESQUEMA[i]) return std::nullopt;
    }
    url.remove_prefix(ESQUEMA.size());
    // The authority ends at the first of these characters, so a ":" or "@" in the path or query is
    // not taken for part of the host.
    const size_t fin_autoridad = url.find_first_of("/?#");
    const std::string_view autoridad = url.substr(0, fin_autoridad);
    // Without a delimiter the position is npos, and substr would throw when given that as its
    // start.
    std::string_view resto = fin_autoridad == std::string_view::npos ? std::string_view{} : url.substr(fin_autoridad);

    DireccionHttps dir;
    std::string_view host;
    std::string_view puerto;
    // Brackets enclose an IPv6 literal, whose own colons would mislead the search for the port.
    // "[::1]:8443" gives the host "::1"; after the bracket only a colon with a port may follow.
    if (!autoridad.empty() && autoridad.front() == '[') {
        const size_t cierre = autoridad.find(']');
        if (cierre == std::string_view::npos) return std::nullopt;
        host = autoridad.substr(1, cierre - 1);
        const std::string_view tras = autoridad.substr(cierre + 1);
        if (!tras.empty()) {
            if (tras.front() != ':') return std::nullopt;
            puerto = tras.substr(1);
            if (puerto.empty()) return std::nullopt;
        }
    } else {
        const size_t dos_puntos = autoridad.rfind(':');
        // Without a colon the position is npos, and substr then returns the whole authority.
        host = autoridad.substr(0, dos_puntos);
        if (dos_puntos != std::string_view::npos) {
            puerto = autoridad.substr(dos_puntos + 1);
            if (puerto.empty()) return std::nullopt;
        }
    }
    if (host.empty()) return std::nullopt;
    for (const char ch : host) {
        const auto c = static_cast<unsigned char>(ch);
        // Refusing "@" rules out user information, which would otherwise be taken as part of the
        // host name. Non-ASCII bytes are refused too, so an international name must arrive in its
        // ASCII form.
        if (c <= 0x20 || c >= 0x7F || ch == '@' || ch == '/' || ch == '\\' || ch == '[' || ch == ']')
            return std::nullopt;
    }
    // Empty means that no colon was written, since a colon with nothing after it was refused
    // above; dir then keeps port 443.
    if (!puerto.empty()) {
        int n = 0;
        const auto r = std::from_chars(puerto.data(), puerto.data() + puerto.size(), n);
        // from_chars stops at the first non-digit, so r.ptr must reach the end or "443x" would
        // pass as 443. A number too large for int sets r.ec, while 0 and 65536 fail the range
        // test.
        if (r.ec != std::errc{} || r.ptr != puerto.data() + puerto.size() || n < 1 || n > 65535)
            return std::nullopt;
        dir.puerto = n;
    }
    dir.host = std::string(host);

    resto = resto.substr(0, resto.find('#'));
    std::string ruta;
    // An address that goes from the host straight to a query "?x=1" becomes "/?x=1", and an empty
    // rest becomes "/".
    if (resto.empty() || resto.front() != '/') ruta = "/";
    for (const char ch : resto) {
        const auto c = static_cast<unsigned char>(ch);
        // A raw space or line break would end the request target early. "%" is not in this list,
        // so escapes made by codificar_ruta pass unchanged; encoding it here would turn "%20" into
        // "%2520".
        if (c <= 0x20 || c >= 0x7F || ch == '"' || ch == '<' || ch == '>' || ch == '\\' || ch == '^' ||
            ch == '`' || ch == '{' || ch == '|' || ch == '}')
            anadir_hex(ruta, c);
        else
            ruta += ch;
    }
    dir.ruta = std::move(ruta);
    return dir;
}

}  // namespace zenth::web
