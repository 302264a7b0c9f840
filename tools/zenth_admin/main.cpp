// zenth-admin: the community administrator's tool. Whitelists of a clean game folder, the scan's
// verdict on a folder offline, and the signing of launcher updates, all with the launcher's own
// rules (it links zenth_core). Texts in Spanish like the launcher's; exit codes in resultado.h.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "launcher/platform/argumentos.h"
#include "launcher/platform/escritura_atomica.h"
#include "launcher/platform/nombre_fiel.h"
#include "launcher/platform/terminal.h"
#include "launcher/base/texto.h"
#include "tools/zenth_admin/comprobar.h"
#include "tools/zenth_admin/firmas.h"
#include "tools/zenth_admin/lista_blanca.h"
#include "tools/zenth_admin/progreso.h"
#include "tools/zenth_admin/visible.h"

namespace {

using namespace zenth;
using namespace zenth::admin;

// Printed as it stands. The commands and options named here also stand in the table in ejecutar,
// so a change to one needs the other. The raw string ends at the first closing parenthesis
// followed directly by a double quote, so the text must not hold that pair.
constexpr const char* AYUDA =
    R"(zenth-admin: herramientas para administrar un despliegue del launcher de Zenth Roleplay.

Uso:
  zenth-admin whitelist CARPETA [--excluir PATRÓN]... [--salida ARCHIVO]
      Calcula la whitelist de una carpeta de juego limpia y la escribe, tal como el launcher
      la espera de /api/whitelist.php, en la salida estándar (o en ARCHIVO con --salida; úselo
      en PowerShell, cuya redirección ">" no escribe UTF-8). Lista todo archivo que el launcher
      juzga; no lista los exentos (el launcher no los mira y el juego reescribe varios), ni el
      archivo señuelo. Avisa en la salida de errores de los archivos de más de 30 MiB, de los que
      el escaneo llamaría prohibidos y de los nombres que coinciden al pasar a minúsculas.
      --excluir PATRÓN deja fuera rutas ("*.bak", "capturas", "modloader/mio/**"): sin "/" el
      patrón se prueba con cada nombre de la ruta; con "/", con la ruta entera y con cada carpeta
      que la contiene. "*" no cruza "/", "**" sí, "?" es un carácter; sin distinguir mayúsculas.

  zenth-admin comprobar CARPETA WHITELIST.json
      Aplica sin conexión las reglas del escaneo del launcher a la carpeta con esa respuesta de
      whitelist (la integridad en el orden de la whitelist y después la búsqueda de archivos
      prohibidos) y muestra lo que vería un jugador con esa carpeta. No escribe en la carpeta.
      Un archivo que no es UTF-8 o no es JSON (cortado, por ejemplo) termina con el código 3,
      tras mostrar lo que vería el jugador.

  zenth-admin claves DESTINO
      Crea un par de claves Ed25519 para firmar actualizaciones: la privada en DESTINO (PEM, solo
      legible por su dueño; nunca sobrescribe) y la pública en DESTINO.pub. Escribe en la salida
      estándar la clave pública en base64, el valor de CLAVE_PUBLICA_ACTUALIZACION.

  zenth-admin firmar ARCHIVO --clave PRIVADA.pem
      Escribe ARCHIVO.sig: el base64 de la firma Ed25519 de los bytes exactos de ARCHIVO, como el
      launcher la verifica. Publíquelo junto al ejecutable, en su misma dirección más ".sig".

  zenth-admin verificar ARCHIVO --clave-publica BASE64 [--firma ARCHIVO.sig]
      Comprueba la firma con la misma verificación que el launcher.

  zenth-admin --help | ayuda
      Muestra esta ayuda.

Códigos de salida:
  0  correcto (whitelist escrita, el escaneo pasa, claves creadas, firma escrita o válida)
  1  no pasa: comprobar, el escaneo rechazaría al jugador con esa whitelist legible; verificar,
     la firma no es válida
  2  uso incorrecto: orden u opción desconocida, falta un argumento o su valor está vacío
  3  error en la entrada o al escribir: carpeta o archivo inexistente o ilegible, whitelist que
     no es UTF-8 o no es JSON, clave no válida o de otro tipo, destino que ya existe o cuyo
     nombre Windows cambiaría (punto o espacio al final, ":", nombre de dispositivo)
)";

// Returns the code it was given so that a command can report and leave in one statement. Messages
// go to standard error, which keeps standard output for results; only usage errors add the pointer
// to the help.
int error(int codigo, const std::string& mensaje) {
    std::fprintf(stderr, "zenth-admin: %s\n", mensaje.c_str());
    if (codigo == SALIDA_USO) std::fprintf(stderr, "Use \"zenth-admin --help\" para ver el uso.\n");
    return codigo;
}

int fallo(const Error& e) {
    return error(e.codigo, e.mensaje);
}

// A file about to be written under a name the system would change (Windows: "clave.pem." writes
// "clave.pem") is refused before anything is written.
std::optional<int> destino_reescrito(const std::string& destino) {
    // A value means the refusal is already printed and is the exit code to return; no value lets
    // the command go on.
    if (const auto motivo = plataforma::motivo_nombre_reescrito(ruta_utf8(destino)))
        return error(SALIDA_ENTRADA, "nombre de destino no válido: " + texto_visible(*motivo));
    return std::nullopt;
}

void escribir(std::FILE* destino, const std::string& texto) {
    // Writes by length, so "%" and zero bytes in the text have no special meaning. The flush keeps
    // the order when both streams reach one terminal, as in orden_claves, where a label on
    // standard error comes before the key on standard output.
    std::fwrite(texto.data(), 1, texto.size(), destino);
    std::fflush(destino);
}

// Positional arguments and the values of the named options the command accepts; options may
// repeat. Every other "--x" is a usage error.
struct Argumentos {
    std::vector<std::string> posicionales;
    std::vector<std::pair<std::string, std::string>> opciones;
    // Not empty when parsing stopped early; the other two fields are then incomplete, so ejecutar
    // tests this before it calls a command.
    std::string error;

    std::vector<std::string> todas(const std::string& nombre) const {
        std::vector<std::string> v;
        for (const auto& [n, valor] : opciones)
            if (n == nombre) v.push_back(valor);
        return v;
    }
    // The last one given wins: "--clave a.pem --clave b.pem" yields b.pem. An empty result can
    // only mean that the option is absent, because analizar refuses empty values.
    std::string una(const std::string& nombre) const {
        const auto v = todas(nombre);
        return v.empty() ? std::string() : v.back();
    }
};

// Reads args from index desde on and stops at the first error. The command's own table row
// supplies validas, so an option that belongs only to another command is unknown here.
Argumentos analizar(const std::vector<std::string>& args, std::size_t desde,
                    const std::vector<std::string>& validas) {
    Argumentos a;
    for (std::size_t i = desde; i < args.size(); ++i) {
        const std::string& x = args[i];
        // A bare "--" and anything with a single dash are positional arguments.
        if (x.size() > 2 && x.starts_with("--")) {
            std::string nombre = x, valor;
            // Cut at the first "=" only, so the padding of a base64 key survives:
            // "--clave-publica=abc=" gives the value "abc=".
            const auto igual = x.find('=');
            const bool con_igual = igual != std::string::npos;
            if (con_igual) {
                nombre = x.substr(0, igual);
                valor = x.substr(igual + 1);
            }
            if (std::find(validas.begin(), validas.end(), nombre) == validas.end()) {
                a.error = "opción desconocida: " + nombre;
                return a;
            }
            if (!con_igual) {
                if (i + 1 >= args.size()) {
                    a.error = "falta el valor de " + nombre;
                    return a;
                }
                // Takes the next argument whatever it looks like, even one that starts with "--",
                // and steps past it so that it is not read again.
                valor = args[++i];
            }
            // "--salida=" must not quietly mean standard output, nor "--clave=" no key.
            if (valor.empty()) {
                a.error = "el valor de " + nombre + " está vacío";
                return a;
            }
            a.opciones.emplace_back(nombre, valor);
        } else {
            a.posicionales.push_back(x);
        }
    }
    return a;
}

// Checks the output name and the patterns before the walk, so a wrong argument is reported before
// a big folder is hashed. The findings are warnings only: the exit code stays 0 even when the
// report lists prohibited files.
int orden_whitelist(const Argumentos& a) {
    if (a.posicionales.size() != 1) return error(SALIDA_USO, "whitelist necesita una CARPETA");
    const std::string salida = a.una("--salida");
    if (!salida.empty())
        if (const auto codigo = destino_reescrito(salida)) return *codigo;
    OpcionesWhitelist opciones;
    for (const auto& texto : a.todas("--excluir")) {
        auto patron = PatronExclusion::crear(texto);
        if (!patron) return error(SALIDA_USO, "patrón de --excluir vacío: \"" + texto + "\"");
        opciones.excluir.push_back(std::move(*patron));
    }
    Resultado<InformeWhitelist> r = Error{};
    {
        // The block ends the life of linea, whose destructor clears the terminal line before
        // errors, warnings or the whitelist are printed. The callback holds linea by reference, so
        // opciones.progreso must not be called after the block.
        LineaProgreso linea(stderr, plataforma::error_es_terminal(), "Calculando hashes");
        opciones.progreso = [&](const Avance& avance) { linea.actualizar(avance); };
        r = generar_whitelist(ruta_utf8(a.posicionales[0]), opciones);
    }
    if (!r) return fallo(r.error());
    const InformeWhitelist& informe = r.valor();
    const std::string texto = texto_respuesta_whitelist(informe.filas);
    // The list is written before any warning, and the warnings go to the other stream, so a
    // redirected standard output holds nothing but the JSON. The atomic write returns a value only
    // on failure: the message added to the error.
    if (salida.empty()) {
        escribir(stdout, texto);
    } else if (const auto e = plataforma::escribir_archivo_atomico(ruta_utf8(salida), texto)) {
        return error(SALIDA_ENTRADA, "no se pudo escribir " + texto_visible(salida) + ": " + *e);
    }
    escribir(stderr, texto_avisos(informe));
    escribir(stderr, "zenth-admin: " + std::to_string(informe.filas.size()) +
                         " archivos listados; " + std::to_string(informe.exentos) +
                         " exentos sin listar; " + std::to_string(informe.excluidos.size()) +
                         " excluidos.\n");
    return SALIDA_CORRECTA;
}

int orden_comprobar(const Argumentos& a) {
    if (a.posicionales.size() != 2)
        return error(SALIDA_USO, "comprobar necesita CARPETA y WHITELIST.json");
    // The launcher refuses JSON answers over 64 MiB; a whitelist is far smaller.
    auto respuesta = leer_archivo_entero(ruta_utf8(a.posicionales[1]), 64ull * 1024 * 1024);
    if (!respuesta) return fallo(respuesta.error());
    Resultado<InformeComprobacion> r = Error{};
    {
        LineaProgreso linea(stderr, plataforma::error_es_terminal(), "Comprobando");
        r = comprobar_carpeta(ruta_utf8(a.posicionales[0]), respuesta.valor(),
                              [&](const Avance& avance) { linea.actualizar(avance); });
    }
    if (!r) return fallo(r.error());
    escribir(stdout, texto_informe(r.valor()));
    // Comes after the report and before the verdict: an unreadable answer ends with code 3, which
    // lets a script tell a broken whitelist file from a folder that the scan refuses, code 1.
    if (r.valor().respuesta_ilegible)
        return error(SALIDA_ENTRADA, texto_visible(a.posicionales[1]) + ": " + texto_visible(r.valor().detalle));
    return r.valor().veredicto == Veredicto::superado ? SALIDA_CORRECTA : SALIDA_NO_PASA;
}

int orden_claves(const Argumentos& a) {
    if (a.posicionales.size() != 1)
        return error(SALIDA_USO, "claves necesita un DESTINO para la clave privada");
    if (const auto codigo = destino_reescrito(a.posicionales[0])) return *codigo;
    // Both names are tested before the keys are made, so a name refused for the public half cannot
    // leave a private key behind.
    if (const auto codigo = destino_reescrito(a.posicionales[0] + ".pub")) return *codigo;
    auto r = crear_claves(ruta_utf8(a.posicionales[0]));
    if (!r) return fallo(r.error());
    escribir(
        stderr,
        "zenth-admin: clave privada en " + texto_visible(a.posicionales[0]) +
            " (solo legible por su dueño; guárdela fuera del servidor web). Clave pública en " +
            texto_visible(a.posicionales[0]) + ".pub. Valor de CLAVE_PUBLICA_ACTUALIZACION:\n");
    escribir(stdout, r.valor() + "\n");
    return SALIDA_CORRECTA;
}

int orden_firmar(const Argumentos& a) {
    if (a.posicionales.size() != 1) return error(SALIDA_USO, "firmar necesita un ARCHIVO");
    // The file read is the one the name says, and so is the signature's name beside it.
    if (const auto codigo = destino_reescrito(a.posicionales[0])) return *codigo;
    if (const auto codigo = destino_reescrito(a.posicionales[0] + ".sig")) return *codigo;
    const std::string clave = a.una("--clave");
    if (clave.empty()) return error(SALIDA_USO, "firmar necesita --clave PRIVADA.pem");
    auto r = firmar_archivo(ruta_utf8(a.posicionales[0]), ruta_utf8(clave));
    if (!r) return fallo(r.error());
    escribir(stdout, "Firma escrita en " + texto_visible(texto_de_ruta(r.valor())) + "\n");
    return SALIDA_CORRECTA;
}

int orden_verificar(const Argumentos& a) {
    if (a.posicionales.size() != 1) return error(SALIDA_USO, "verificar necesita un ARCHIVO");
    const std::string clave = a.una("--clave-publica");
    if (clave.empty()) return error(SALIDA_USO, "verificar necesita --clave-publica BASE64");
    // Without --firma this passes an empty path, for which verificar_archivo falls back to the
    // file's name plus ".sig". Its errors keep their own code: 1 for a signature that does not
    // match, 3 for a missing file or a malformed key.
    auto r = verificar_archivo(ruta_utf8(a.posicionales[0]), clave, ruta_utf8(a.una("--firma")));
    if (!r) return fallo(r.error());
    escribir(stdout, "Firma válida: " + r.valor() + "\n");
    return SALIDA_CORRECTA;
}

int ejecutar(const std::vector<std::string>& args) {
    if (args.size() < 2) return error(SALIDA_USO, "falta la orden");
    const std::string& orden = args[1];
    // Looked for in every position before any command is chosen, so "whitelist juego --help"
    // prints the help and does not touch the folder. This holds even where the word would be an
    // option's value.
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--help" || args[i] == "-h") {
            escribir(stdout, AYUDA);
            return SALIDA_CORRECTA;
        }
    }
    if (orden == "ayuda") {
        escribir(stdout, AYUDA);
        return SALIDA_CORRECTA;
    }
    // One row per command: its name, the options it accepts and the function that runs it. An
    // option that a function asks for must stand in its row, or analizar refuses the command line
    // first.
    struct Orden {
        const char* nombre;
        std::vector<std::string> opciones;
        int (*funcion)(const Argumentos&);
    };
    const Orden ordenes[] = {
        {"whitelist", {"--excluir", "--salida"}, orden_whitelist},
        {"comprobar", {}, orden_comprobar},
        {"claves", {}, orden_claves},
        {"firmar", {"--clave"}, orden_firmar},
        {"verificar", {"--clave-publica", "--firma"}, orden_verificar},
    };
    for (const auto& o : ordenes) {
        if (orden != o.nombre) continue;
        // Index 2 skips the program name and the command.
        const Argumentos a = analizar(args, 2, o.opciones);
        if (!a.error.empty()) return error(SALIDA_USO, a.error);
        return o.funcion(a);
    }
    return error(SALIDA_USO, "orden desconocida: " + orden);
}

}  // namespace

int main(int argc, char** argv) {
    // Comes before anything is printed, since even the first error message may hold accented
    // letters.
    plataforma::preparar_consola_utf8();
    try {
        // Exceptions such as those of the filesystem or JSON libraries become a message and code 3
        // instead of ending the program abruptly.
        return ejecutar(plataforma::argumentos_utf8(argc, argv));
    } catch (const std::exception& e) {
        return error(SALIDA_ENTRADA, e.what());
    }
}
