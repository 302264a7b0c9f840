// The game's client through Wine. Which Wine: ZENTH_WINE when set (a Proton or Lutris build, say),
// else `wine` from PATH, else `wine64` from PATH (Debian's wine64 package alone). Which prefix: the
// one whose drive_c holds the client, where the game folder lives inside a prefix; else
// WINEPREFIX; else Wine's own default, ~/.wine. Both go to Wine explicitly, so that the registry
// write and the start can never land in different prefixes.
#include "launcher/platform/cliente_juego.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "launcher/platform/posix/arranque_separado.h"
#include "launcher/platform/posix/comando_entorno.h"
#include "launcher/platform/posix/escritura_completa.h"
#include "launcher/platform/proceso.h"
#include "launcher/platform/registro.h"
#include "launcher/base/texto.h"

extern char** environ;

namespace zenth::plataforma {
namespace {

namespace fs = std::filesystem;

// The first use of a prefix creates it (several seconds, more on a busy machine), and Wine may
// then ask about its optional components.
constexpr std::chrono::seconds LIMITE_REGISTRO{120};

constexpr const char* COMO_INSTALAR_WINE =
    "Para jugar en Linux hace falta Wine: instálalo (en Debian y Ubuntu, el paquete wine: "
    "sudo apt install wine) o indica el programa wine que quieras usar en la variable ZENTH_WINE.";

std::string error_sistema(int e) { return std::strerror(e); }

// A PE file, the form of every Windows program, starts with the "MZ" of its DOS header.
bool es_programa_windows(const fs::path& cliente) {
    std::ifstream in(cliente, std::ios::binary);
    char firma[2] = {};
    return in.read(firma, 2) && firma[0] == 'M' && firma[1] == 'Z';
}

bool es_ejecutable(const fs::path& ruta) {
    struct stat st {};
    return stat(ruta.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(ruta.c_str(), X_OK) == 0;
}

std::optional<fs::path> buscar_en_path(const std::string& programa) {
    const char* path = std::getenv("PATH");
    const std::string_view lista = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t inicio = 0;
    while (inicio <= lista.size()) {
        size_t fin = lista.find(':', inicio);
        if (fin == std::string_view::npos) fin = lista.size();
        // An empty entry is the working directory, as the shell reads it.
        const fs::path carpeta(lista.substr(inicio, fin - inicio).empty() ? "." : lista.substr(inicio, fin - inicio));
        const fs::path candidato = carpeta / programa;
        if (es_ejecutable(candidato)) {
            std::error_code ec;
            const auto absoluto = fs::absolute(candidato, ec);
            return ec ? candidato : absoluto;
        }
        inicio = fin + 1;
    }
    return std::nullopt;
}

// The Wine program, or why there is none to use.
std::pair<fs::path, std::string> elegir_wine() {
    const char* elegido = std::getenv("ZENTH_WINE");
    if (elegido != nullptr && *elegido != '\0') {
        const std::string nombre = elegido;
        std::optional<fs::path> ruta;
        if (nombre.find('/') == std::string::npos) ruta = buscar_en_path(nombre);
        else if (es_ejecutable(nombre)) ruta = fs::absolute(nombre);
        if (!ruta) {
            // Appended piece by piece: GCC 12 warns falsely (-Warray-bounds) on a + chain here.
            std::string error = "ZENTH_WINE no nombra un programa ejecutable (" + nombre + "). ";
            error += COMO_INSTALAR_WINE;
            return {{}, error};
        }
        return {*ruta, {}};
    }
    for (const char* nombre : {"wine", "wine64"})
        if (auto ruta = buscar_en_path(nombre)) return {*ruta, {}};
    std::string error = "No se encontró Wine (ni wine ni wine64 en el PATH). ";
    error += COMO_INSTALAR_WINE;
    return {{}, error};
}

// The prefix whose drive_c holds `carpeta`: the folder above the innermost "drive_c".
std::optional<fs::path> prefijo_que_contiene(const fs::path& carpeta) {
    std::optional<fs::path> prefijo;
    fs::path recorrido;
    for (const auto& parte : carpeta) {
        if (parte == "drive_c" && recorrido.has_relative_path()) prefijo = recorrido;
        recorrido /= parte;
    }
    return prefijo;
}

// The prefix, or why there is none.
std::pair<fs::path, std::string> elegir_prefijo(const fs::path& cliente) {
    std::error_code ec;
    const fs::path carpeta = fs::absolute(cliente, ec).lexically_normal().parent_path();
    if (!ec) {
        if (auto prefijo = prefijo_que_contiene(carpeta)) return {*prefijo, {}};
        // The folder may be reached through a link into a prefix (a dosdevices drive, say).
        const fs::path real = fs::weakly_canonical(carpeta, ec);
        if (!ec)
            if (auto prefijo = prefijo_que_contiene(real)) return {*prefijo, {}};
    }
    const char* variable = std::getenv("WINEPREFIX");
    if (variable != nullptr && *variable != '\0') {
        const fs::path prefijo = variable;
        // Wine itself refuses a relative one.
        if (!prefijo.is_absolute()) return {{}, std::string("WINEPREFIX no es una ruta absoluta: ") + variable};
        return {prefijo, {}};
    }
    const char* home = std::getenv("HOME");
    std::string carpeta_usuario = home != nullptr ? home : "";
    if (carpeta_usuario.empty()) {
        passwd pw{};
        passwd* encontrado = nullptr;
        std::vector<char> buf(16384);
        if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &encontrado) == 0 && encontrado != nullptr &&
            pw.pw_dir != nullptr)
            carpeta_usuario = pw.pw_dir;
    }
    if (carpeta_usuario.empty()) return {{}, "No se sabe qué prefijo de Wine usar: no hay WINEPREFIX ni HOME."};
    return {fs::path(carpeta_usuario) / ".wine", {}};
}

// What Wine would refuse about the prefix, said before Wine is asked: Wine creates a missing
// prefix, but not the folders above it, and never uses one of another user.
std::optional<std::string> comprobar_prefijo(const fs::path& prefijo) {
    const std::string texto = texto_de_ruta(prefijo);
    // Wine cannot start a program in a prefix whose path holds a character that Windows forbids in
    // file names (it fails to load kernel32.dll); a colon, quotes ('), % and accents are fine.
    if (prefijo.native().find_first_of("\"*?<>|\\") != std::string::npos)
        return "Wine no puede usar un prefijo cuya ruta tenga alguno de los caracteres \" * ? < > | \\: " + texto;
    struct stat st {};
    if (stat(prefijo.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) return "El prefijo de Wine no es una carpeta: " + texto;
        if (st.st_uid != geteuid()) return "El prefijo de Wine pertenece a otro usuario: " + texto;
        return std::nullopt;
    }
    if (errno != ENOENT) return "No se puede usar el prefijo de Wine " + texto + ": " + error_sistema(errno);
    const fs::path padre = prefijo.parent_path();
    if (stat(padre.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return "No existe la carpeta donde Wine crearía el prefijo " + texto + ": " + texto_de_ruta(padre);
    return std::nullopt;
}

// This process's environment with WINEPREFIX set to the prefix, in the form execve takes.
class EntornoWine {
public:
    explicit EntornoWine(const fs::path& prefijo) {
        for (char** e = environ; e != nullptr && *e != nullptr; ++e)
            if (std::strncmp(*e, "WINEPREFIX=", 11) != 0) textos_.emplace_back(*e);
        textos_.push_back("WINEPREFIX=" + prefijo.string());
        for (auto& t : textos_) punteros_.push_back(t.data());
        punteros_.push_back(nullptr);
    }
    char* const* datos() { return punteros_.data(); }

private:
    std::vector<std::string> textos_;
    std::vector<char*> punteros_;
};

// UTF-16LE bytes of UTF-8 text that es_utf8_valido has accepted.
std::string utf16le(std::string_view utf8) {
    std::string r;
    auto unidad = [&r](char16_t u) {
        r.push_back(static_cast<char>(u & 0xff));
        r.push_back(static_cast<char>(u >> 8));
    };
    for (size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        const int largo = b < 0x80 ? 1 : b < 0xe0 ? 2 : b < 0xf0 ? 3 : 4;
        char32_t cp = largo == 1 ? b : largo == 2 ? (b & 0x1f) : largo == 3 ? (b & 0x0f) : (b & 0x07);
        for (int k = 1; k < largo; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3f);
        i += static_cast<size_t>(largo);
        if (cp < 0x10000) {
            unidad(static_cast<char16_t>(cp));
        } else {
            cp -= 0x10000;
            unidad(static_cast<char16_t>(0xd800 + (cp >> 10)));
            unidad(static_cast<char16_t>(0xdc00 + (cp & 0x3ff)));
        }
    }
    return r;
}

// A registry file that sets one REG_SZ value. The value is written as hex(1), the string's own
// UTF-16 bytes, so no character of it (quotes, backslashes, %, line breaks) is ever parsed as
// part of the file's syntax; the file is UTF-16 with its mark, so Wine reads those bytes as such.
std::string archivo_reg(std::string_view clave, std::string_view nombre, std::string_view valor) {
    std::string nombre_escapado;
    for (const char c : nombre) {
        if (c == '\\' || c == '"') nombre_escapado.push_back('\\');
        nombre_escapado.push_back(c);
    }
    std::string datos;
    static constexpr char HEX[] = "0123456789abcdef";
    const std::string bytes = utf16le(valor) + std::string(2, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) datos.push_back(',');
        const auto b = static_cast<unsigned char>(bytes[i]);
        datos.push_back(HEX[b >> 4]);
        datos.push_back(HEX[b & 0xf]);
    }
    const std::string texto = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\" + std::string(clave) +
                              "]\r\n\"" + nombre_escapado + "\"=hex(1):" + datos + "\r\n";
    return std::string("\xff\xfe", 2) + utf16le(texto);
}

// The last line of Wine's output that says something, for an error text.
std::string ultima_linea(const std::string& salida) {
    std::string ultima;
    size_t inicio = 0;
    while (inicio < salida.size()) {
        size_t fin = salida.find('\n', inicio);
        if (fin == std::string::npos) fin = salida.size();
        std::string linea = recortar(std::string_view(salida).substr(inicio, fin - inicio));
        if (!linea.empty() && es_utf8_valido(linea)) ultima = std::move(linea);
        inicio = fin + 1;
    }
    return ultima;
}

}  // namespace

EntornoCliente entorno_cliente(const fs::path& cliente) {
    EntornoCliente entorno;
    if (!es_programa_windows(cliente)) return entorno;
    entorno.mediante_wine = true;
    auto [wine, error_wine] = elegir_wine();
    auto [prefijo, error_prefijo] = elegir_prefijo(cliente);
    if (!error_wine.empty() || !error_prefijo.empty()) {
        entorno.error = !error_wine.empty() ? error_wine : error_prefijo;
        return entorno;
    }
    entorno.wine = std::move(wine);
    entorno.prefijo = std::move(prefijo);
    return entorno;
}

std::optional<std::string> escribir_texto_registro_cliente(EntornoCliente& entorno, std::string_view clave,
                                                           std::string_view nombre, std::string_view valor) {
    if (!entorno.mediante_wine) return escribir_texto_registro_usuario(clave, nombre, valor);
    if (entorno.wine.empty()) return entorno.error;
    if (auto error = comprobar_prefijo(entorno.prefijo)) return error;
    for (const auto texto : {clave, nombre, valor})
        if (!es_utf8_valido(texto)) return std::string("el texto no es UTF-8 válido");
    // Names are the launcher's own; a line break or, in the key, a bracket would end the file's line.
    if (clave.find_first_of("\r\n]") != std::string_view::npos || nombre.find_first_of("\r\n") != std::string_view::npos)
        return "nombre de clave o valor no válido: " + std::string(clave) + " " + std::string(nombre);

    // Wine's reg reads the file by a Windows path: \\?\unix\ followed by the Unix path, with a
    // name of ASCII letters only, so that no code page has a say in it.
    char temporal[] = "/tmp/zenth-registro-XXXXXX";
    const int fd = mkostemp(temporal, O_CLOEXEC);
    if (fd < 0) return "No se pudo crear el archivo temporal del registro: " + error_sistema(errno);
    const bool escrito = posix::escribir_completo(fd, archivo_reg(clave, nombre, valor));
    const int error_escritura = errno;
    close(fd);
    if (!escrito) {
        unlink(temporal);
        return "No se pudo escribir el archivo temporal del registro: " + error_sistema(error_escritura);
    }
    std::string ruta_windows = std::string("\\\\?\\unix") + temporal;
    for (auto& c : ruta_windows)
        if (c == '/') c = '\\';

    EntornoWine variables(entorno.prefijo);
    const auto r = posix::ejecutar_comando_en_entorno({entorno.wine.string(), "reg", "import", ruta_windows},
                                                      variables.datos(), true, LIMITE_REGISTRO);
    unlink(temporal);
    const std::string donde = " (prefijo " + texto_de_ruta(entorno.prefijo) + ")";
    if (!r.iniciado) return "No se pudo ejecutar " + texto_de_ruta(entorno.wine) + donde;
    if (r.agotado)
        return "Wine no terminó de escribir en el registro en " + std::to_string(LIMITE_REGISTRO.count()) + " s" +
               donde;
    if (r.codigo_salida != 0) {
        const std::string detalle = ultima_linea(r.salida);
        // Wine's loader speaks in lines of its own ("wine: could not load kernel32.dll..."); reg
        // in lines of reg's. The first means no program can start in this prefix.
        if (detalle.rfind("wine: ", 0) == 0) entorno.prefijo_inservible = "Wine no puede arrancar en el prefijo " +
                                                                           texto_de_ruta(entorno.prefijo) + ": " + detalle;
        return "Wine no pudo escribir en el registro" + donde + (detalle.empty() ? "" : ": " + detalle);
    }
    return std::nullopt;
}

std::optional<std::string> iniciar_cliente_juego(const EntornoCliente& entorno, const fs::path& cliente,
                                                 const std::string& argumento) {
    if (!entorno.mediante_wine) return iniciar_proceso_independiente(cliente, argumento);
    std::string ruta = cliente.string();
    if (entorno.wine.empty()) return "No se pudo iniciar " + ruta + ": " + entorno.error;
    if (auto error = comprobar_prefijo(entorno.prefijo)) return "No se pudo iniciar " + ruta + ": " + *error;
    if (!entorno.prefijo_inservible.empty()) return "No se pudo iniciar " + ruta + ": " + entorno.prefijo_inservible;

    // Everything the children need is prepared before forking.
    EntornoWine variables(entorno.prefijo);
    std::string wine = entorno.wine.string();
    std::string arg = argumento;
    char* argv[] = {wine.data(), ruta.data(), arg.data(), nullptr};
    if (const auto motivo = posix::arrancar_separado(wine.c_str(), argv, posix::SalidaEstandar::heredada,
                                                     variables.datos()))
        return "No se pudo iniciar " + ruta + " con " + wine + ": " + *motivo;
    return std::nullopt;
}

}  // namespace zenth::plataforma
