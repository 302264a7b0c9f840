/*
 * Finds the crash reports left by earlier runs, announces the ones not yet named, trims the folder
 * and sets up the reporting for this run. A report's file name is its only record of order: it is
 * parsed into a date and number key, and sorting, announcing and numbering all compare those keys.
 * A marker file in the same folder carries the newest announced name from one start to the next.
 */
#include "launcher/informes_fallo.h"

#include <algorithm>
#include <exception>
#include <system_error>

#include "launcher/base/texto.h"
#include "launcher/consola.h"
#include "launcher/platform/escritura_atomica.h"
#include "launcher/platform/informe_fallo.h"
#include "launcher/platform/lectura_archivo.h"
#include "launcher/registro_soporte.h"

namespace zenth {
namespace fs = std::filesystem;

namespace {

// An empty text counts as all digits, so callers check the length themselves.
bool son_cifras(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The few bytes of the "already named" file; nothing when it is missing or not a plain file.
std::optional<std::string> leer_corto(const fs::path& ruta) {
    plataforma::ArchivoLectura archivo(ruta);
    // A marker holds one file name, so anything over 64 bytes is not read at all, which also
    // bounds the allocation below.
    if (archivo.estado() != plataforma::ArchivoLectura::Estado::abierto || archivo.tamano() > 64) return std::nullopt;
    std::string texto(static_cast<std::size_t>(archivo.tamano()), '\0');
    const auto leidos = archivo.leer(texto.data(), texto.size());
    if (!leidos) return std::nullopt;
    // The read may deliver fewer bytes than the size promised; without this the text would keep
    // trailing null characters and fail to parse as a name.
    texto.resize(*leidos);
    return texto;
}

}  // namespace

std::optional<ClaveInforme> clave_informe(std::string_view nombre, std::string_view extension) {
    // "fallo-" + "AAAAMMDD-HHMMSS" + optional "-N" + extension
    constexpr std::string_view PREFIJO = "fallo-";
    if (!nombre.starts_with(PREFIJO) || !nombre.ends_with(extension)) return std::nullopt;
    std::string_view resto = nombre.substr(PREFIJO.size(), nombre.size() - PREFIJO.size() - extension.size());
    // The size test guards every index after it: 8 digits, a dash and 6 digits make 15 characters.
    if (resto.size() < 15 || !son_cifras(resto.substr(0, 8)) || resto[8] != '-' || !son_cifras(resto.substr(9, 6)))
        return std::nullopt;
    // A name without a suffix is number 1 of its second, which is why the suffixes start at 2.
    ClaveInforme clave{std::string(resto.substr(0, 15)), 1};
    resto.remove_prefix(15);
    if (resto.empty()) return clave;
    // The suffix has one or two digits, so 2 to 99. Refusing "-1" and "-02" leaves each key a
    // single spelling. "fallo-20300105-101500-12" plus the extension gives the date
    // "20300105-101500" and the number 12.
    if (resto.size() < 2 || resto.size() > 3 || resto[0] != '-' || !son_cifras(resto.substr(1)) || resto[1] == '0')
        return std::nullopt;
    clave.numero = static_cast<unsigned>(std::stoul(std::string(resto.substr(1))));
    if (clave.numero < 2) return std::nullopt;
    return clave;
}

std::vector<std::string> informes_en_orden(const std::vector<std::string>& nombres, std::string_view extension) {
    // The key carries the number as a value, not as text; in plain name order "-10" would come
    // before "-2".
    std::vector<std::pair<ClaveInforme, std::string>> informes;
    for (const auto& n : nombres)
        if (auto clave = clave_informe(n, extension)) informes.emplace_back(std::move(*clave), n);
    std::sort(informes.begin(), informes.end());
    std::vector<std::string> orden;
    for (auto& [clave, n] : informes) orden.push_back(std::move(n));
    return orden;
}

// The order matters: the folder is listed first, then reports are announced and the marker is
// moved, and old files are removed only after that, so a report is named before it can be deleted.
// Removal keeps the newest MAXIMO_INFORMES_FALLO - 1, leaving one place. No std::exception leaves
// this function; start-up goes on without reports.
void iniciar_informes_fallo(const fs::path& carpeta, std::string_view version) {
    try {
        std::error_code ec;
        fs::create_directories(carpeta, ec);
        // symlink_status does not follow links, so a link to a folder is refused like any other
        // non-folder. It also overwrites ec, so a failed creation matters only if no folder is
        // there.
        const auto estado = fs::symlink_status(carpeta, ec);
        if (ec || !fs::is_directory(estado)) {
            imprimir("[INFO] No habrá informes de fallo: " + texto_de_ruta(carpeta) + " no es una carpeta.");
            return;
        }
        const std::string extension = plataforma::extension_informe_fallo();

        std::vector<std::string> nombres;
        // A listing error ends the loop, and the names gathered so far are still used.
        for (fs::directory_iterator it(carpeta, ec), fin; !ec && it != fin; it.increment(ec))
            if (it->is_regular_file(ec) && !it->is_symlink(ec)) nombres.push_back(texto_de_ruta(it->path().filename()));
        const auto informes = informes_en_orden(nombres, extension);

        // Each report is named once: the newest named so far is kept beside them.
        const fs::path anunciado = carpeta / ARCHIVO_FALLO_ANUNCIADO;
        // Stays empty when the marker is missing, is a link or does not parse; every report found
        // is then announced.
        std::optional<ClaveInforme> ultimo_anunciado;
        if (!fs::is_symlink(anunciado, ec))
            if (const auto texto = leer_corto(anunciado))
                ultimo_anunciado = clave_informe(*texto, extension);
        // Dereferencing the parsed key is valid because informes_en_orden kept only names that
        // parse with this same extension.
        for (const auto& nombre : informes) {
            if (ultimo_anunciado && !(*ultimo_anunciado < *clave_informe(nombre, extension))) continue;
            imprimir("[INFO] El launcher se cerró por un fallo en su ejecución anterior. Informe para soporte: " +
                     std::string(CARPETA_REGISTROS) + "/" + nombre);
        }
        // The marker only moves forward: it is left alone when the newest report on disk is not
        // newer than the one it names.
        if (!informes.empty() && (!ultimo_anunciado || *ultimo_anunciado < *clave_informe(informes.back(), extension)))
            plataforma::escribir_archivo_atomico(anunciado, informes.back());

        // Room for this run's own report.
        if (informes.size() >= MAXIMO_INFORMES_FALLO)
            for (std::size_t i = 0; i + MAXIMO_INFORMES_FALLO - 1 < informes.size(); ++i)
                fs::remove(carpeta / fs::path(informes[i]), ec);

        // The next report sorts after the newest one here and after the newest the log has named
        // (whose file may be gone), so the next start names it.
        ClaveInforme ultimo;
        if (!informes.empty()) ultimo = *clave_informe(informes.back(), extension);
        // If the marker names number 3 of some second and the newest file left is number 2,
        // numbering continues from 3; otherwise a new report could take a key already announced
        // and be passed over.
        if (ultimo_anunciado && ultimo < *ultimo_anunciado) ultimo = *ultimo_anunciado;
        if (const auto error = plataforma::instalar_informe_fallo(carpeta, version, ultimo.fecha, ultimo.numero))
            imprimir("[INFO] No habrá informes de fallo: " + *error);
    } catch (const std::exception& e) {
        imprimir(std::string("[INFO] No habrá informes de fallo: ") + e.what());
    }
}

}  // namespace zenth
