#include "launcher/anticheat/reparacion.h"

#include <algorithm>
#include <atomic>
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

std::string mensaje_resumen(std::int64_t restaurados, std::int64_t eliminados,
                            std::int64_t fallos, std::int64_t discordantes) {
    std::string m =
        "¡Reparación y limpieza completadas!\n"
        "\u2728 Archivos restaurados: " +
        std::to_string(restaurados) +
        "\n"
        "\U0001F9F9 Archivos ilegales/basura eliminados: " +
        std::to_string(eliminados);
    if (fallos > 0) m += "\n\u26A0\uFE0F Omitidos por estar en uso: " + std::to_string(fallos);
    if (discordantes > 0)
        m += "\n\u274C Descargas que no coinciden con la whitelist: " + std::to_string(discordantes);
    return m;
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

// Step 5: every entry gets its progress call; entries that would land outside the folder are
// passed over without a trace; the others are hashed in full and downloaded when they differ.
// The scan's pool finds and hashes the entries ahead of the loop, in map order; downloads stay one
// at a time. A download changes what the entries after it find (two keys that name one file, a
// folder it creates), so the pool is stopped before each download and starts again after it.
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
    std::optional<Pool> pool;
    pool.emplace(0, total, fabrica, opciones);
    size_t i = 0;
    for (const auto& [clave, esperado] : mapa) {
        ++i;
        acciones.progreso(anticheat::porcentaje_progreso(i, total), PREFIJO_PROGRESO + clave, i, total);

        const ExamenEntrada examen = pool->siguiente();
        if (!examen.confinada || examen.intacta) continue;

        pool.reset();
        switch (acciones.descargar(clave, examen.local, esperado)) {
            case ResultadoDescarga::colocada:
                ++c.restaurados;
                anotar_restaurado(carpeta, examen.local, acciones);
                break;
            case ResultadoDescarga::discordante: ++c.discordantes; break;
            case ResultadoDescarga::fallida: ++c.fallos; break;
        }
        pool.emplace(i, total, fabrica, opciones);
    }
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
