/*
 * Walks a game folder and produces a list of file names and digests, with a report of what was
 * left out or may cause trouble. One pass sorts the files into exempt, unpublishable, excluded and
 * candidates; the candidates are then hashed and the rows sorted. Only after that are the files
 * left out judged, because the test needs the map built from the finished rows. The two text
 * functions read the result without changing it: one renders the rows as JSON, the other the
 * warnings.
 */
#include "tools/zenth_admin/lista_blanca.h"

#include <algorithm>
#include <map>
#include <system_error>

#include <nlohmann/json.hpp>

#include "launcher/anticheat/politica.h"
#include "launcher/anticheat/recorrido.h"
#include "launcher/platform/enlaces.h"
#include "launcher/base/texto.h"
#include "tools/zenth_admin/visible.h"

namespace zenth::admin {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// A file that passed the walk's filters and waits for its digest. Candidates are gathered before
// the first hash so that the progress totals are known from the start.
struct Candidato {
    fs::path ruta;
    std::string nombre;    // bare name as listed
    std::string relativa;  // "/" between names, case kept
    std::string normalizada;
};

// The relative path as the service must publish it, or no value when it cannot: a name that is not
// UTF-8, or one holding a backslash (the launcher would take it for a separator and look for a
// file that does not exist).
std::optional<std::string> relativa_publicable(const fs::path& relativa) {
    // Joined name by name, so the separator is "/" even where the system uses another:
    // data\gta.dat on Windows gives "data/gta.dat".
    std::string texto;
    for (const auto& parte : relativa) {
        std::string nombre;
        try {
            nombre = texto_de_ruta(parte);
        } catch (...) {
            return std::nullopt;
        }
        if (!es_utf8_valido(nombre) || nombre.find('\\') != std::string::npos) return std::nullopt;
        if (!texto.empty()) texto += '/';
        texto += nombre;
    }
    return texto;
}

// For messages: the best rendering of a name that may not be UTF-8.
std::string mostrable(const fs::path& relativa) {
    try {
        const std::string t = texto_de_ruta(relativa);
        if (es_utf8_valido(t)) return t;
        std::string limpio;
        // One "?" per byte outside ASCII, so the bytes 61 FF 62 show as "a?b". The cast matters
        // where char is signed: such bytes would be negative and pass the test.
        for (const char c : t) limpio += static_cast<unsigned char>(c) < 0x80 ? c : '?';
        return limpio;
    } catch (...) {
        return "(nombre ilegible)";
    }
}

std::string mib(std::uintmax_t bytes) {
    // Whole tenths, cut and not rounded; multiplying first keeps the decimal. 33,000,000 bytes
    // give 314 tenths, shown as "31,4 MiB".
    const std::uintmax_t decimas = bytes * 10 / (1024 * 1024);
    return std::to_string(decimas / 10) + "," + std::to_string(decimas % 10) + " MiB";
}

// Links to folders below the folder. The launcher's walk neither enters nor reports them, so the
// files behind one are never listed, while a player's copy of the folder holds them for real.
std::vector<std::string> enlaces_a_carpetas(const fs::path& carpeta) {
    std::vector<std::string> enlaces;
    std::error_code ec;
    fs::recursive_directory_iterator it(carpeta, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // A separate error code, since the loop ends on ec: a link whose target is gone fails this
        // test and the search goes on. is_directory follows the link, so links to files are not
        // reported.
        std::error_code ec_tipo;
        if (plataforma::es_enlace(*it) && it->is_directory(ec_tipo)) {
            enlaces.push_back(mostrable(it->path().lexically_relative(carpeta)));
            it.disable_recursion_pending();
        }
    }
    std::sort(enlaces.begin(), enlaces.end());
    return enlaces;
}

}  // namespace

Resultado<InformeWhitelist> generar_whitelist(const fs::path& carpeta,
                                              const OpcionesWhitelist& opciones) {
    std::error_code ec;
    if (!fs::is_directory(carpeta, ec))
        return Error{SALIDA_ENTRADA,
                     "la carpeta no existe o no es una carpeta: " + texto_visible(mostrable(carpeta))};
    // A folder that cannot be listed gives no files; the walk is silent about it, so ask first.
    fs::directory_iterator prueba(carpeta, ec);
    if (ec)
        return Error{SALIDA_ENTRADA,
                     "no se puede leer la carpeta " + texto_visible(mostrable(carpeta)) + ": " + ec.message()};

    InformeWhitelist informe;
    std::vector<Candidato> candidatos;
    // A file left out of the list, kept for the last step: whether the scan would call it
    // prohibited can be asked only once the map of listed rows exists.
    struct NoListado {
        std::string nombre, normalizada, mostrado;
    };
    std::vector<NoListado> no_listados;
    Avance avance;

    anticheat::recorrer_archivos(carpeta, [&](const anticheat::EntradaRecorrido& e) {
        std::string normalizada;
        // Fills the outer variable as well as returning the path. The exemption test may settle
        // the matter without calling it, so the path is computed after the test if still empty.
        const auto relativa = [&] {
            return normalizada = anticheat::ruta_relativa_normalizada(e.relativa);
        };
        // Tested first, so an exempt file that also matches --excluir counts as exempt and not as
        // excluded.
        if (anticheat::es_archivo_exento(e.nombre, relativa)) {
            ++informe.exentos;
            return true;
        }
        if (normalizada.empty()) relativa();
        const auto publicable = relativa_publicable(e.relativa);
        if (!publicable) {
            informe.no_publicables.push_back(mostrable(e.relativa));
            no_listados.push_back({e.nombre, normalizada, mostrable(e.relativa)});
            return true;
        }
        const bool excluido =
            std::any_of(opciones.excluir.begin(), opciones.excluir.end(),
                        [&](const PatronExclusion& p) { return p.excluye(normalizada); });
        if (excluido) {
            informe.excluidos.push_back(*publicable);
            no_listados.push_back({e.nombre, normalizada, *publicable});
            return true;
        }
        std::error_code ec_tamano;
        // Used for the progress total only. A size that cannot be read is left out here; whether
        // the file is readable is decided when it is hashed.
        const auto tamano = fs::file_size(e.ruta, ec_tamano);
        if (!ec_tamano) avance.bytes_total += tamano;
        candidatos.push_back({e.ruta, e.nombre, *publicable, normalizada});
        return true;
    });

    avance.archivos_total = candidatos.size();
    if (opciones.progreso) opciones.progreso(avance);
    for (const auto& c : candidatos) {
        // The launcher's own digest: streamed, regular files only (links followed).
        const auto digest = anticheat::calcular_hash_sha256(c.ruta);
        if (!digest) return Error{SALIDA_ENTRADA, "no se puede leer " + texto_visible(c.relativa)};
        std::error_code ec_tamano;
        const auto tamano = fs::file_size(c.ruta, ec_tamano);
        informe.filas.push_back({c.relativa, *digest, ec_tamano ? 0 : tamano});
        ++avance.archivos;
        avance.bytes += ec_tamano ? 0 : tamano;
        if (opciones.progreso) opciones.progreso(avance);
    }

    std::sort(informe.filas.begin(), informe.filas.end(),
              [](const FilaWhitelist& a, const FilaWhitelist& b) {
                  // The second comparison orders names that differ only in case, so the result
                  // does not depend on the walk's order: "Data/a.txt" comes before "data/a.txt"
                  // because "D" sorts below "d".
                  const std::string ma = anticheat::minusculas(a.file_name),
                                    mb = anticheat::minusculas(b.file_name);
                  return ma != mb ? ma < mb : a.file_name < b.file_name;
              });

    // Judged against the map the launcher builds from these very rows.
    json filas = json::array();
    std::map<std::string, std::vector<std::string>> por_clave;
    for (const auto& f : informe.filas) {
        filas.push_back({{"file_name", f.file_name}, {"file_hash", f.file_hash}});
        if (anticheat::supera_limite_hash(f.tamano)) informe.grandes.push_back(f);
    }
    const anticheat::MapaWhitelist mapa = anticheat::construir_whitelist(filas, true);
    // Groups the rows by normalised name. They arrive sorted, so the last name of a group is also
    // the last row with that key, the one the collision warning refers to.
    for (const auto& f : informe.filas)
        por_clave[anticheat::normalizar_ruta_texto(f.file_name)].push_back(f.file_name);
    for (auto& [clave, nombres] : por_clave) {
        if (nombres.size() > 1) informe.colisiones.push_back(std::move(nombres));
    }
    informe.enlaces_carpeta = enlaces_a_carpetas(carpeta);
    // A file left out is also added to prohibidos when the launcher's test refuses it against the
    // finished map, so one path can appear both there and in excluidos.
    for (const auto& n : no_listados) {
        if (anticheat::es_archivo_no_autorizado(n.nombre, n.normalizada, mapa))
            informe.prohibidos.push_back(n.mostrado);
    }
    return informe;
}

std::string texto_respuesta_whitelist(const std::vector<FilaWhitelist>& filas) {
    // Laid out by hand to keep one row per line, while dump() quotes and escapes each string.
    // dump() throws on text that is not UTF-8; relativa_publicable has kept such names out of the
    // rows. No rows give {"success": true, "data": []}.
    std::string s = "{\"success\": true, \"data\": [";
    for (std::size_t i = 0; i < filas.size(); ++i) {
        s += i == 0 ? "\n  " : ",\n  ";
        s += "{\"file_name\": " + json(filas[i].file_name).dump() +
             ", \"file_hash\": " + json(filas[i].file_hash).dump() + "}";
    }
    s += filas.empty() ? "]}\n" : "\n]}\n";
    return s;
}

std::string texto_avisos(const InformeWhitelist& informe) {
    std::string s;
    // Adds nothing for an empty list, not even the heading, so a report without findings gives an
    // empty text.
    const auto lista = [&](const std::string& titulo, const std::vector<std::string>& nombres) {
        if (nombres.empty()) return;
        s += titulo + "\n";
        for (const auto& n : nombres) s += "  " + texto_visible(n) + "\n";
    };
    if (!informe.grandes.empty()) {
        s += "aviso: archivos de más de 30 MiB: se listan, pero el escaneo y el monitor del "
             "launcher solo "
             "comprueban que existen (la reparación sí compara su hash):\n";
        for (const auto& f : informe.grandes)
            s += "  " + texto_visible(f.file_name) + " (" + mib(f.tamano) + ")\n";
    }
    lista(
        "aviso: el escaneo los llamará prohibidos (extensión restringida y fuera de la whitelist): "
        "se rechazará a todo jugador que los tenga:",
        informe.prohibidos);
    if (!informe.colisiones.empty()) {
        s += "aviso: nombres que coinciden al pasar a minúsculas: en Windows son un mismo archivo "
             "y el launcher "
             "solo compara el hash de la última fila; deje uno solo (--excluir):\n";
        for (const auto& grupo : informe.colisiones) {
            s += "  ";
            for (std::size_t i = 0; i < grupo.size(); ++i) s += (i ? ", " : "") + texto_visible(grupo[i]);
            s += "\n";
        }
    }
    lista(
        "aviso: enlaces a carpetas: el launcher no entra en ellos y sus archivos no se listan; "
        "copie la "
        "carpeta en su lugar si es parte del juego:",
        informe.enlaces_carpeta);
    lista(
        "aviso: nombres que el servicio web no puede publicar (no son UTF-8 o llevan \"\\\"); no "
        "se listan:",
        informe.no_publicables);
    return s;
}

}  // namespace zenth::admin
