#include "launcher/anticheat/reparacion.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <exception>
#include <unordered_set>
#include <vector>

#include "launcher/anticheat/comprobacion_en_orden.h"
#include "launcher/anticheat/politica.h"
#include "launcher/anticheat/pool_en_orden.h"
#include "launcher/anticheat/recorrido.h"
#include "launcher/anticheat/resolucion.h"
#include "launcher/platform/papelera.h"
#include "launcher/base/texto.h"

namespace zenth::reparacion {

namespace fs = std::filesystem;

std::string mensaje_resumen(std::int64_t restaurados, std::int64_t eliminados, std::int64_t en_uso,
                            std::int64_t discordantes, std::int64_t no_descargados) {
    std::string m =
        "¡Reparación y limpieza completadas!\n"
        "\u2728 Archivos restaurados: " +
        std::to_string(restaurados) +
        "\n"
        "\U0001F9F9 Archivos ilegales/basura eliminados: " +
        std::to_string(eliminados);
    if (en_uso > 0) m += "\n\u26A0\uFE0F Omitidos por estar en uso: " + std::to_string(en_uso);
    if (no_descargados > 0) m += "\n\u26A0\uFE0F No se pudieron descargar: " + std::to_string(no_descargados);
    if (discordantes > 0)
        m += "\n\u274C Descargas que no coinciden con la whitelist: " + std::to_string(discordantes);
    return m;
}

std::string mensaje_resumen(const Contadores& c) {
    return mensaje_resumen(c.restaurados, c.eliminados, c.en_uso, c.discordantes, c.no_descargados);
}

std::optional<std::string> clave_confinada(std::string_view clave) {
    if (clave.empty() || clave.front() == '/' || clave.front() == '\\') return std::nullopt;
    std::vector<std::string_view> segmentos;
    size_t inicio = 0;
    while (inicio <= clave.size()) {
        size_t fin = clave.find_first_of("/\\", inicio);
        if (fin == std::string_view::npos) fin = clave.size();
        const auto s = clave.substr(inicio, fin - inicio);
        const bool unidad = s.size() >= 2 && s[1] == ':' &&
                            ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'));
        if (unidad) return std::nullopt;
        if (s == "..") {
            if (segmentos.empty()) return std::nullopt;
            segmentos.pop_back();
        } else if (!s.empty() && s != ".") {
            segmentos.push_back(s);
        }
        inicio = fin + 1;
    }
    if (segmentos.empty()) return std::nullopt;
    std::string limpia;
    for (const auto s : segmentos) {
        if (!limpia.empty()) limpia += '/';
        limpia += s;
    }
    return limpia;
}

bool padre_dentro_de_carpeta(const fs::path& carpeta, const fs::path& ruta) {
    std::error_code ec;
    auto base = fs::weakly_canonical(carpeta, ec);
    if (ec) return false;
    if (base.has_parent_path() && base.filename().empty()) base = base.parent_path();
    const auto padre = fs::weakly_canonical(ruta.parent_path(), ec);
    if (ec) return false;
    // Element-wise prefix test: "/juego2" does not lie inside "/juego".
    auto p = padre.begin();
    for (auto b = base.begin(); b != base.end(); ++b, ++p) {
        if (p == padre.end() || *p != *b) return false;
    }
    return true;
}

namespace {

// The file of a confined key as Windows would find it, ignoring letter case. When no such file
// exists, the place a download would take: the rest of the key as written below the deepest folder
// found, so a new file goes into the existing "Models" folder rather than a second "models".
fs::path ubicar_entrada(const fs::path& carpeta, std::string_view clave_limpia) {
    std::error_code ec;
    fs::path hallada = anticheat::resolver_ruta_entrada(carpeta, clave_limpia);
    if (fs::exists(fs::symlink_status(hallada, ec))) return hallada;

    fs::path actual = carpeta;
    bool encontrada = true;
    while (!clave_limpia.empty()) {
        const size_t fin = std::min(clave_limpia.find('/'), clave_limpia.size());
        const auto parte = clave_limpia.substr(0, fin);
        clave_limpia.remove_prefix(std::min(fin + 1, clave_limpia.size()));
        if (encontrada) {
            fs::path siguiente = anticheat::resolver_ruta_entrada(actual, parte);
            if (fs::is_directory(siguiente, ec)) {
                actual = std::move(siguiente);
                continue;
            }
            encontrada = false;
        }
        actual /= ruta_utf8(parte);
    }
    return actual;
}

// What the restore pass needs to know of one entry before it may download it.
struct ExamenEntrada {
    bool confinada = false;  // false: passed over without a trace
    fs::path local;
    bool intacta = false;
};

ExamenEntrada examinar_entrada(const fs::path& carpeta, std::string_view clave, std::string_view esperado,
                               const std::atomic<bool>& parar) {
    const auto limpia = clave_confinada(clave);
    if (!limpia) return {};
    // A file that differs from the key only in letter case is that entry's file.
    fs::path local = ubicar_entrada(carpeta, *limpia);
    // A link on the way must not carry the hash, the folders or the download out of the game
    // folder.
    if (!padre_dentro_de_carpeta(carpeta, local)) return {};
    std::error_code ec;
    const bool existe = fs::exists(fs::symlink_status(local, ec));
    const bool intacta =
        existe && anticheat::digest_coincide(anticheat::calcular_hash_sha256_interrumpible(local, parar), esperado);
    return {true, std::move(local), intacta};
}

// The path below the game folder as the support log shows it: forward slashes, the names as on disk.
std::string relativa_visible(const fs::path& relativa) {
    return texto_de_ruta(fs::path(relativa.generic_string<fs::path::value_type>()));
}

void anotar_restaurado(const fs::path& carpeta, const fs::path& local, const AccionesReparacion& acciones) {
    if (!acciones.anotar) return;
    std::error_code ec;
    const auto tamano = fs::file_size(local, ec);
    acciones.anotar(linea_restaurado(relativa_visible(local.lexically_relative(carpeta)), ec ? 0 : tamano));
}

// How the support log and the twin test name an entry's file: its path below the game folder,
// lower-cased, so that two keys Windows would take for one file meet.
std::string nombre_de_archivo(const fs::path& carpeta, const fs::path& local) {
    return anticheat::minusculas(relativa_visible(local.lexically_relative(carpeta)));
}

// Downloads handed over and not yet reported; bounded, so a whitelist of many missing files does
// not pile up work ahead of the page.
constexpr std::size_t MAXIMO_EN_VUELO = 128;

// Step 5: every entry gets its progress call; entries that would land outside the folder are
// passed over without a trace; the others are hashed in full and downloaded when they differ.
// The scan's pool finds and hashes the entries ahead of the loop, in map order. An entry that needs
// a download is handed to the download engine and the loop goes on; the results are taken back
// (counted, written to the support log) strictly in map order. What a download changes is seen by
// the entries after it as if each had waited for the one before: the folders it needs are made
// here, before the entries after it are looked for (the pool starts again behind a new folder),
// and an entry that names a file an earlier download is writing is examined only once that
// download has ended.
void restaurar(const fs::path& carpeta, const anticheat::MapaWhitelist& mapa,
               const AccionesReparacion& acciones, Contadores& c) {
    using Pool = anticheat::PoolEnOrden<ExamenEntrada>;
    const size_t total = mapa.size();
    const Pool::Fabrica fabrica = [&carpeta, &mapa]() -> Pool::Trabajo {
        return [&carpeta, &mapa](std::size_t k, const std::atomic<bool>& parar) {
            const auto& [clave, esperado] = mapa.begin()[static_cast<std::ptrdiff_t>(k)];
            return examinar_entrada(carpeta, clave, esperado, parar);
        };
    };
    const anticheat::OpcionesPool opciones{anticheat::ComprobacionEnOrden::hilos_por_defecto(),
                                           anticheat::ComprobacionEnOrden::VENTANA};

    struct EnVuelo {
        std::size_t id;
        fs::path local;
        std::string nombre;
    };
    std::deque<EnVuelo> en_vuelo;
    std::unordered_multiset<std::string> escribiendose;  // downloads not yet taken back
    std::unordered_set<std::string> encargados;          // every file downloaded in this pass
    const auto contar = [&](const EnVuelo& e, ResultadoDescarga r) {
        switch (r) {
            case ResultadoDescarga::colocada:
                ++c.restaurados;
                anotar_restaurado(carpeta, e.local, acciones);
                break;
            case ResultadoDescarga::discordante: ++c.discordantes; break;
            case ResultadoDescarga::en_uso: ++c.en_uso; break;
            case ResultadoDescarga::no_descargada: ++c.no_descargados; break;
        }
        escribiendose.erase(escribiendose.find(e.nombre));
    };
    // The oldest download's result, waiting for it or not.
    const auto recoger = [&](bool esperar) {
        if (en_vuelo.empty()) return false;
        const auto r = acciones.resultado(en_vuelo.front().id, esperar);
        if (!r) return false;
        contar(en_vuelo.front(), *r);
        en_vuelo.pop_front();
        return true;
    };

    std::optional<Pool> pool;
    pool.emplace(0, total, fabrica, opciones);
    const std::atomic<bool> sin_parar{false};
    size_t i = 0;
    for (const auto& [clave, esperado] : mapa) {
        ++i;
        acciones.progreso(anticheat::porcentaje_progreso(i, total), PREFIJO_PROGRESO + clave, i, total);

        ExamenEntrada examen = pool->siguiente();
        if (examen.confinada && encargados.count(nombre_de_archivo(carpeta, examen.local)) != 0) {
            // A twin of a file downloaded in this pass: the pool may have looked at it before that
            // download ended, and what the download left decides.
            const std::string nombre = nombre_de_archivo(carpeta, examen.local);
            while (escribiendose.count(nombre) != 0) recoger(true);
            examen = examinar_entrada(carpeta, clave, esperado, sin_parar);
        }
        while (recoger(false)) {
        }
        if (!examen.confinada || examen.intacta) continue;

        std::error_code ec;
        const bool carpetas_nuevas = fs::create_directories(examen.local.parent_path(), ec);
        if (ec) {
            ++c.en_uso;
            continue;
        }
        if (carpetas_nuevas) {
            pool.reset();
            pool.emplace(i, total, fabrica, opciones);
        }
        const std::string nombre = nombre_de_archivo(carpeta, examen.local);
        en_vuelo.push_back({acciones.encargar(clave, examen.local, esperado), examen.local, nombre});
        escribiendose.insert(nombre);
        encargados.insert(nombre);
        while (en_vuelo.size() > MAXIMO_EN_VUELO) recoger(true);
    }
    pool.reset();
    while (recoger(true)) {
    }
    if (acciones.fin_descargas) acciones.fin_descargas();
}

// Step 7: remove every file that is neither exempt nor whitelisted (compared in lower case): to
// the trash, so that a player's own file sent away by mistake can be taken back, or deleted where
// the volume has no trash. Links are judged and removed as links; folders stay. A file that cannot
// be removed (in use, refused) stays where it is and counts nowhere.
void limpiar(const fs::path& carpeta, const std::unordered_set<std::string>& claves,
             const AccionesReparacion& acciones, Contadores& c) {
    const std::string senuelo = anticheat::minusculas(anticheat::ARCHIVO_SENUELO);
    anticheat::recorrer_archivos(carpeta, [&](const anticheat::EntradaRecorrido& e) {
        const std::string nombre = anticheat::minusculas(e.nombre);
        if (anticheat::es_exento_por_nombre(nombre)) return true;
        if (nombre == senuelo) return true;
        const std::string relativa = anticheat::ruta_relativa_normalizada(e.relativa);
        if (anticheat::es_exento_por_ruta(nombre, relativa)) return true;
        if (claves.count(relativa) != 0) return true;
        std::error_code ec;
        const std::uintmax_t tamano = e.es_enlace ? 0 : fs::file_size(e.ruta, ec);
        const auto destino = plataforma::mover_a_papelera(e.ruta);
        if (destino == plataforma::DestinoBorrado::fallido) return true;
        ++c.eliminados;
        if (acciones.anotar)
            acciones.anotar(linea_eliminado(relativa_visible(e.relativa), ec ? 0 : tamano,
                                            destino == plataforma::DestinoBorrado::papelera));
        return true;
    });
}

}  // namespace

std::string linea_eliminado(std::string_view relativa, std::uintmax_t tamano, bool a_papelera) {
    return "[REPARACI\u00D3N] Eliminado \"" + std::string(relativa) + "\" (" + std::to_string(tamano) + " bytes, " +
           (a_papelera ? "papelera" : "borrado") + ")";
}

std::string linea_restaurado(std::string_view relativa, std::uintmax_t tamano) {
    return "[REPARACI\u00D3N] Restaurado \"" + std::string(relativa) + "\" (" + std::to_string(tamano) + " bytes)";
}

bool descarga_coincide(const fs::path& temporal, std::string_view digest_esperado) {
    std::error_code ec;
    const auto tamano = fs::file_size(temporal, ec);
    if (!ec && anticheat::supera_limite_hash(tamano)) return true;
    return anticheat::digest_coincide(anticheat::calcular_hash_sha256(temporal), digest_esperado);
}

bool parece_carpeta_gta(const fs::path& carpeta) {
    std::error_code ec;
    for (const char* nombre : {"gta_sa.exe", "samp.exe"})
        if (fs::is_regular_file(anticheat::resolver_ruta_entrada(carpeta, nombre), ec)) return true;
    return false;
}

Contadores reparar_carpeta(const fs::path& carpeta, const anticheat::MapaWhitelist& mapa,
                           const AccionesReparacion& acciones) {
    std::unordered_set<std::string> claves;
    for (const auto& [clave, digest] : mapa) claves.insert(anticheat::minusculas(clave));

    Contadores c;
    restaurar(carpeta, mapa, acciones, c);
    acciones.progreso(95, TEXTO_LIMPIEZA, 1, 1);
    limpiar(carpeta, claves, acciones, c);
    (void)anticheat::escribir_senuelo(carpeta);
    return c;
}

}  // namespace zenth::reparacion
