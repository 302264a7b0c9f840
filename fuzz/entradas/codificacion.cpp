#include <optional>

#include "fuzz/comun.h"
#include "launcher/platform/rutas.h"
#include "launcher/settings/configuracion.h"
#include "launcher/web/cliente_web.h"

namespace zenth::fuzz {

namespace {

constexpr std::string_view O = "codificacion";

int valor_hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;  // lower-case hex is not what the encoders write
}

bool no_reservado(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           c == '-' || c == '~';
}

// Undoes an encoding; nullopt when the text holds anything the encoder may not write.
std::optional<std::string> decodificar(std::string_view codificado, bool formulario) {
    std::string out;
    for (size_t i = 0; i < codificado.size(); ++i) {
        const char c = codificado[i];
        if (c == '%') {
            if (i + 2 >= codificado.size()) return std::nullopt;
            const int alto = valor_hex(codificado[i + 1]), bajo = valor_hex(codificado[i + 2]);
            if (alto < 0 || bajo < 0) return std::nullopt;
            const auto byte = static_cast<unsigned char>(alto * 16 + bajo);
            // A byte that could have stood for itself was not to be encoded.
            if (no_reservado(byte) || (!formulario && byte == '/') || (formulario && byte == ' '))
                return std::nullopt;
            out += static_cast<char>(byte);
            i += 2;
        } else if (formulario && c == '+') {
            out += ' ';
        } else if (no_reservado(static_cast<unsigned char>(c)) || (!formulario && c == '/')) {
            out += c;
        } else {
            return std::nullopt;
        }
    }
    return out;
}

void formulario(std::string_view texto) {
    const std::string cod = web::codificar_formulario(texto);
    const auto vuelta = decodificar(cod, true);
    ZENTH_EXIGIR(O, vuelta.has_value(), visible(cod));
    ZENTH_EXIGIR(O, *vuelta == texto, visible(cod));

    // Two values in one body: the fields stay apart whatever they hold.
    const auto corte = texto.find('\0');
    const std::string_view nombre = texto.substr(0, corte);
    const std::string_view gpci = corte == std::string_view::npos ? std::string_view{} : texto.substr(corte + 1);
    const std::string cuerpo = web::cuerpo_verificacion(nombre, gpci);
    const auto y = cuerpo.find('&');
    ZENTH_EXIGIR(O, cuerpo.rfind("nombre=", 0) == 0 && y != std::string::npos, visible(cuerpo));
    ZENTH_EXIGIR(O, cuerpo.find('&', y + 1) == std::string::npos, visible(cuerpo));
    ZENTH_EXIGIR(O, cuerpo.compare(y, 6, "&gpci=") == 0, visible(cuerpo));
    ZENTH_EXIGIR(O, decodificar(std::string_view(cuerpo).substr(7, y - 7), true) == std::string(nombre),
                 visible(cuerpo));
    ZENTH_EXIGIR(O, decodificar(std::string_view(cuerpo).substr(y + 6), true) == std::string(gpci), visible(cuerpo));
}

void ruta_descarga(std::string_view texto) {
    const std::string cod = web::codificar_ruta(texto);
    std::string esperado(texto);
    for (char& c : esperado)
        if (c == '\\') c = '/';
    const auto vuelta = decodificar(cod, false);
    ZENTH_EXIGIR(O, vuelta.has_value(), visible(cod));
    ZENTH_EXIGIR(O, *vuelta == esperado, visible(cod));
}

void direccion(std::string_view texto) {
    const auto dir = web::analizar_url_https(texto);
    if (!dir) return;
    ZENTH_EXIGIR(O, !dir->host.empty(), visible(texto));
    for (const char ch : dir->host) {
        const auto c = static_cast<unsigned char>(ch);
        ZENTH_EXIGIR(O, c > 0x20 && c < 0x7F && ch != '/' && ch != '@', visible(texto));
    }
    ZENTH_EXIGIR(O, dir->puerto >= 1 && dir->puerto <= 65535, visible(texto));
    ZENTH_EXIGIR(O, !dir->ruta.empty() && dir->ruta.front() == '/', visible(texto));
    // The path goes into the request line as it is: nothing there may end or split it.
    for (const char ch : dir->ruta) {
        const auto c = static_cast<unsigned char>(ch);
        ZENTH_EXIGIR(O, c > 0x20 && c < 0x7F && ch != '#', visible(dir->ruta));
    }
}

// Windows allows ':' only after a drive letter; a name with one elsewhere ("a\\..\\S:x") is no
// path the folder picker can return, and may turn into a drive once ".." has removed what stood
// before it.
bool ruta_windows_posible(std::string_view texto) {
    const auto dos_puntos = texto.find(':');
    return dos_puntos == std::string_view::npos || (dos_puntos == 1 && texto.find(':', 2) == std::string_view::npos);
}

void carpeta(std::string_view texto) {
    for (const auto estilo : {plataforma::EstiloRuta::windows, plataforma::EstiloRuta::posix}) {
        const bool windows = estilo == plataforma::EstiloRuta::windows;
        const std::string una = zenth::configuracion::normalizar_ruta(texto, estilo);
        ZENTH_EXIGIR(O, !una.empty(), visible(texto));
        if (windows) ZENTH_EXIGIR(O, una.find('/') == std::string::npos, visible(una));
        // Normalising twice changes nothing more.
        if (windows && !ruta_windows_posible(texto)) continue;
        const std::string dos = zenth::configuracion::normalizar_ruta(una, estilo);
        ZENTH_EXIGIR(O, dos == una, visible(texto) + " -> " + visible(una) + " -> " + visible(dos));
    }
}

}  // namespace

int codificacion(const std::uint8_t* datos, std::size_t tamano) {
    const std::string_view texto = como_texto(datos, tamano);
    formulario(texto);
    ruta_descarga(texto);
    direccion(texto);
    carpeta(texto);
    return 0;
}

}  // namespace zenth::fuzz
