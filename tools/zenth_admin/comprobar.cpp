/*
 * Judges a game folder against a whitelist answer and turns the result into text for the
 * administrator. The stages run in order: read the answer, build the map, check each entry, then
 * walk the folder for unauthorised files. A stage that fails fills in the report and ends the run,
 * so later stages can rely on the earlier ones having passed. The report starts out as passed and
 * keeps that verdict only if no stage changes it. The text is built from the finished report
 * alone, without touching the folder again.
 */
#include "tools/zenth_admin/comprobar.h"

#include <system_error>

#include <nlohmann/json.hpp>

#include "launcher/anticheat/comprobacion.h"
#include "launcher/anticheat/escaneo.h"
#include "launcher/anticheat/politica.h"
#include "launcher/anticheat/resolucion.h"
#include "launcher/base/texto.h"
#include "launcher/web/cliente_web.h"
#include "tools/zenth_admin/visible.h"

namespace zenth::admin {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace anticheat;

// Every refused answer shows the player the same title and message; only `detalle` tells the
// administrator which rule refused it. `respuesta_ilegible` is left to the caller, because a
// well-formed answer can be refused too.
void red(InformeComprobacion& i, std::string detalle) {
    i.veredicto = Veredicto::whitelist_no_obtenida;
    i.titulo = std::string(TITULO_ERROR_RED);
    i.mensaje = std::string(MENSAJE_ERROR_RED);
    i.detalle = std::move(detalle);
}

// The `data` the launcher's fetch would hand to the scan, or no value after filling the informe
// with the network verdict. Mirrors obtener_hashes_permitidos_db over the client's answer rules.
std::optional<json> datos_de_respuesta(const std::string& respuesta, InformeComprobacion& informe) {
    if (!es_utf8_valido(respuesta)) {
        red(informe, "el archivo no es texto UTF-8 válido: el launcher lo rechaza como respuesta");
        informe.respuesta_ilegible = true;
        return std::nullopt;
    }
    // With exceptions turned off, a syntax error comes back as a discarded value, which has to be
    // tested before any other use of `j`.
    json j = json::parse(respuesta, nullptr, false);
    if (j.is_discarded()) {
        red(informe, "el archivo no es JSON válido (¿está cortado?)");
        informe.respuesta_ilegible = true;
        return std::nullopt;
    }
    if (!j.is_object()) {
        red(informe, std::string("la respuesta debe ser un objeto JSON ({\"success\": true, "
                                 "\"data\": [...]}) y es ") +
                         j.type_name());
        return std::nullopt;
    }
    if (!web::campo_verdadero(j, "success")) {
        red(informe, "\"success\" no es verdadero: el launcher lo toma como whitelist rechazada");
        return std::nullopt;
    }
    // A missing "data" becomes an empty array, so that missing and empty are refused by the same
    // test below.
    const auto it = j.find("data");
    std::optional<json> datos = it == j.end() ? json::array() : *it;
    if (whitelist_no_obtenida(datos)) {
        red(informe, "\"data\" falta o está vacío: el launcher lo toma como whitelist no obtenida");
        return std::nullopt;
    }
    return datos;
}

}  // namespace

Resultado<InformeComprobacion> comprobar_carpeta(
    const fs::path& carpeta, const std::string& respuesta,
    const std::function<void(const Avance&)>& progreso) {
    std::error_code ec;
    // The overload with an error code does not throw: a folder that cannot be examined gives false
    // and is reported like a missing one.
    if (!fs::is_directory(carpeta, ec))
        return Error{SALIDA_ENTRADA,
                     "la carpeta no existe o no es una carpeta: " + texto_de_ruta(carpeta)};

    InformeComprobacion informe;
    const auto datos = datos_de_respuesta(respuesta, informe);
    // A refused answer is a finished report, not an Error, so the caller still gets the verdict
    // and its texts.
    if (!datos) return informe;

    MapaWhitelist mapa;
    try {
        mapa = construir_whitelist(*datos, true);
    } catch (const ErrorWhitelist& e) {
        // Title and message stay empty here, since the player is shown nothing; texto_informe has
        // a separate branch for this verdict. Exceptions of other types are not caught.
        informe.veredicto = Veredicto::whitelist_inutilizable;
        informe.detalle = std::string(e.what()) +
                          " (el escaneo se detiene con una línea en la consola y la "
                          "página no recibe ningún mensaje)";
        return informe;
    }
    informe.entradas = mapa.size();
    // Only a notice: the verdict does not change and the entry is checked below like the others.
    if (mapa.contiene(ARCHIVO_SENUELO)) {
        informe.avisos.push_back(
            "la whitelist lista " + std::string(ARCHIVO_SENUELO) +
            ", el archivo señuelo que el propio launcher escribe: quítelo de la whitelist");
    }

    // The hash pass, in map order, with one resolver for the pass as the scan has. Every entry is
    // checked so the administrator sees them all; the first failure is the player's verdict.
    Avance avance;
    avance.archivos_total = mapa.size();
    // Reported once with 0 files done, then after each entry, whether it passed or failed. With 3
    // entries the callback runs 4 times, ending at 3 of 3.
    if (progreso) progreso(avance);
    ResolutorRutas resolutor(carpeta);
    for (const auto& [clave, esperado] : mapa) {
        const fs::path archivo = resolutor.resolver(clave);
        std::error_code ec_tamano;
        // The size only feeds the `solo_existencia` count; comprobar_entrada decides the state of
        // the entry. A missing file sets the error code and so is not counted as a large one.
        const auto tamano = fs::file_size(archivo, ec_tamano);
        if (!ec_tamano && supera_limite_hash(tamano)) ++informe.solo_existencia;
        switch (comprobar_entrada(resolutor, clave, esperado)) {
            case EstadoEntrada::intacta:
                break;
            case EstadoEntrada::faltante:
                informe.entradas_fallidas.push_back({clave, true});
                break;
            case EstadoEntrada::modificada:
                informe.entradas_fallidas.push_back({clave, false});
                break;
        }
        ++avance.archivos;
        if (progreso) progreso(avance);
    }
    // The first failure in map order decides, not the gravest. If the second entry is modified and
    // the fifth is missing, the verdict is modificado, while the list holds both.
    if (!informe.entradas_fallidas.empty()) {
        const FalloEntrada& primero = informe.entradas_fallidas.front();
        informe.veredicto = primero.faltante ? Veredicto::faltante : Veredicto::modificado;
        informe.titulo = std::string(TITULO_ERROR_INTEGRIDAD);
        informe.mensaje = std::string(primero.faltante ? MENSAJE_FALTANTES : MENSAJE_MODIFICADOS);
        informe.detalle =
            "primera entrada que falla, en el orden de la whitelist: " + primero.clave +
            (primero.faltante ? " (no existe)" : " (su hash no coincide o no se puede leer)");
        return informe;
    }

    // The walk runs only for a folder whose whitelisted files are all intact, as in the scan.
    if (const auto hallado = buscar_archivo_no_autorizado(carpeta, mapa)) {
        informe.veredicto = Veredicto::prohibido;
        informe.titulo = std::string(TITULO_MODIFICACION);
        informe.mensaje = std::string(MENSAJE_COMPLEMENTOS);
        // The generic form uses forward slashes on every platform. It may be a string of char8_t,
        // which does not convert to std::string, hence the copy through iterators.
        const auto generica = hallado->relativa.generic_u8string();
        informe.archivo_prohibido = std::string(generica.begin(), generica.end());
        informe.detalle =
            "archivo con extensión restringida fuera de la whitelist: " + informe.archivo_prohibido;
        return informe;
    }
    return informe;
}

// Notices come first, whatever the verdict. Text that may carry names from the folder or the
// whitelist goes through texto_visible; title and message are added as they are, because they are
// only ever filled from the launcher's constants.
std::string texto_informe(const InformeComprobacion& i) {
    std::string s;
    for (const auto& a : i.avisos) s += "aviso: " + texto_visible(a) + "\n";
    switch (i.veredicto) {
        case Veredicto::superado:
            s += "RESULTADO: el escaneo pasa. El jugador vería: \"Carpeta verificada: todo en "
                 "orden. ¡Ya puedes "
                 "jugar!\"\n";
            s += "Comprobadas " + std::to_string(i.entradas) + " entradas de la whitelist";
            if (i.solo_existencia > 0)
                s += " (" + std::to_string(i.solo_existencia) +
                     " de más de 30 MiB, solo su existencia)";
            s += "; ningún archivo prohibido.\n";
            s += "No se comprueba el registro del jugador: eso lo responde el servicio web.\n";
            return s;
        case Veredicto::whitelist_inutilizable:
            s += "RESULTADO: el escaneo se detiene sin mensaje en la página.\n";
            s += "Motivo: " + texto_visible(i.detalle) + "\n";
            return s;
        // The four remaining verdicts share the text after the switch, as each of them has a title
        // and a message to show.
        default:
            break;
    }
    s += "RESULTADO: el escaneo no pasa. El jugador vería:\n";
    s += "  " + i.titulo + "\n  " + i.mensaje + "\n";
    s += "Motivo: " + texto_visible(i.detalle) + "\n";
    // A single failure is already named in the reason above, so the list appears from two on. It
    // then repeats the first one, to keep the list complete.
    if (i.entradas_fallidas.size() > 1) {
        s += "Entradas que fallan (" + std::to_string(i.entradas_fallidas.size()) + "):\n";
        for (const auto& f : i.entradas_fallidas)
            s += "  " + texto_visible(f.clave) + (f.faltante ? "  falta" : "  modificado o ilegible") + "\n";
    }
    return s;
}

}  // namespace zenth::admin
