#include "launcher/anticheat/reparacion.h"

#include <algorithm>
#include <exception>
#include <unordered_set>
#include <vector>

#include "launcher/anticheat/politica.h"
#include "launcher/anticheat/recorrido.h"
#include "launcher/anticheat/resolucion.h"
#include "launcher/launcher_api.h"
#include "launcher/platform/borrado.h"
#include "launcher/texto.h"
#include "launcher/web/cliente_web.h"

namespace zenth::reparacion {

namespace fs = std::filesystem;
using json = nlohmann::json;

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

struct Contadores {
    std::int64_t restaurados = 0;
    std::int64_t eliminados = 0;
    std::int64_t fallos = 0;
    std::int64_t discordantes = 0;  // downloads refused because their digest differs
};

// A download takes its place only when it is what the whitelist lists, so that a stale mirror or a
// wrong upload is never reported as restored (the next scan would refuse it). Files over the
// hashing limit are never digest-checked by the scan, so their downloads are taken as they come.
web::ComprobarDescarga comprobar_digest(const std::string& esperado) {
    return [&esperado](const fs::path& temporal) -> std::optional<std::string> {
        std::error_code ec;
        const auto tamano = fs::file_size(temporal, ec);
        if (!ec && anticheat::supera_limite_hash(tamano)) return std::nullopt;
        if (anticheat::digest_coincide(anticheat::calcular_hash_sha256(temporal), esperado)) return std::nullopt;
        return "lo descargado no coincide con la whitelist";
    };
}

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

// Step 5: every entry gets its progress call; entries that would land outside the folder are
// passed over without a trace; the others are hashed in full and downloaded when they differ.
void restaurar(LauncherAPI& api, const fs::path& carpeta, const anticheat::MapaWhitelist& mapa,
               Contadores& c) {
    const size_t total = mapa.size();
    size_t i = 0;
    for (const auto& [clave, esperado] : mapa) {
        ++i;
        api.llamar_funcion_ui("actualizarProgreso",
                              {std::int64_t{anticheat::porcentaje_progreso(i, total)},
                               std::string_view(PREFIJO_PROGRESO + clave), std::int64_t{0},
                               static_cast<std::int64_t>(i), static_cast<std::int64_t>(total)});

        const auto limpia = clave_confinada(clave);
        if (!limpia) continue;
        // A file that differs from the key only in letter case is that entry's file.
        const fs::path local = ubicar_entrada(carpeta, *limpia);
        // A link on the way must not carry the hash, the folders or the download out of the game
        // folder.
        if (!padre_dentro_de_carpeta(carpeta, local)) continue;

        std::error_code ec;
        const bool existe = fs::exists(fs::symlink_status(local, ec));
        if (existe && anticheat::digest_coincide(anticheat::calcular_hash_sha256(local), esperado))
            continue;

        // The client writes beside the target and renames over it only once the whole body is
        // in and its digest is right: a refused, broken or wrong transfer leaves the old file as
        // it was.
        const auto descarga = web::descargar_archivo(api.opciones(), clave, local, comprobar_digest(esperado));
        if (descarga)
            ++c.restaurados;
        else if (descarga.fallo().tipo == web::TipoFallo::contenido_rechazado)
            ++c.discordantes;
        else
            ++c.fallos;
    }
}

// Step 7: delete every file that is neither exempt nor whitelisted (compared in lower case).
// Links are judged and deleted as links; folders stay.
void limpiar(const fs::path& carpeta, const std::unordered_set<std::string>& claves,
             Contadores& c) {
    const std::string senuelo = anticheat::minusculas(anticheat::ARCHIVO_SENUELO);
    anticheat::recorrer_archivos(carpeta, [&](const anticheat::EntradaRecorrido& e) {
        const std::string nombre = anticheat::minusculas(e.nombre);
        if (anticheat::es_exento_por_nombre(nombre)) return true;
        if (nombre == senuelo) return true;
        const std::string relativa = anticheat::ruta_relativa_normalizada(e.relativa);
        if (anticheat::es_exento_por_ruta(nombre, relativa)) return true;
        if (claves.count(relativa) == 0 && plataforma::borrar_archivo_o_enlace(e.ruta))
            ++c.eliminados;
        return true;
    });
}

}  // namespace

bool parece_carpeta_gta(const fs::path& carpeta) {
    std::error_code ec;
    for (const char* nombre : {"gta_sa.exe", "samp.exe"})
        if (fs::is_regular_file(anticheat::resolver_ruta_entrada(carpeta, nombre), ec)) return true;
    return false;
}

json reparar_carpeta(LauncherAPI& api, const std::string& gta_path) {
    try {
        std::error_code ec;
        if (!gta_path.empty() && fs::exists(ruta_utf8(gta_path), ec)) {
            api.gta_folder_path.escribir(gta_path);
            api.guardar_configuracion();
        }
        const std::string carpeta_texto = api.gta_folder_path.leer();
        const fs::path carpeta = ruta_utf8(carpeta_texto);
        // The cleaning walk deletes whatever the whitelist does not name: pointed at a folder that
        // is not a game folder (a home folder, a drive's root) it would empty it.
        if (carpeta_texto.empty() || !fs::exists(carpeta, ec) || !parece_carpeta_gta(carpeta))
            return {{"success", false}, {"message", MENSAJE_SIN_CARPETA}};

        const auto datos = api.obtener_hashes_permitidos_db();
        if (anticheat::whitelist_no_obtenida(datos))
            return {{"success", false}, {"message", MENSAJE_SIN_WHITELIST}};

        const auto mapa = anticheat::construir_whitelist(*datos, false);
        std::unordered_set<std::string> claves;
        for (const auto& [clave, digest] : mapa) claves.insert(anticheat::minusculas(clave));

        Contadores c;
        restaurar(api, carpeta, mapa, c);
        api.llamar_funcion_ui("actualizarProgreso",
                              {std::int64_t{95}, std::string_view(TEXTO_LIMPIEZA), std::int64_t{0},
                               std::int64_t{1}, std::int64_t{1}});
        limpiar(carpeta, claves, c);
        (void)anticheat::escribir_senuelo(carpeta);
        return {{"success", true},
                {"message", mensaje_resumen(c.restaurados, c.eliminados, c.fallos, c.discordantes)}};
    } catch (const std::exception& e) {
        return {{"success", false}, {"message", std::string(e.what())}};
    } catch (...) {
        return {{"success", false}, {"message", "Error inesperado durante la reparación."}};
    }
}

}  // namespace zenth::reparacion
