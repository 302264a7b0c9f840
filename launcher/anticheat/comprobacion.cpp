#include "launcher/anticheat/comprobacion.h"

#include <optional>

#include "launcher/platform/lectura_archivo.h"

namespace zenth::anticheat {

namespace fs = std::filesystem;

EstadoEntrada comprobar_entrada(const fs::path& carpeta_juego, std::string_view clave,
                                std::string_view digest_esperado) {
    ResolutorRutas resolutor(carpeta_juego);
    return comprobar_entrada(resolutor, clave, digest_esperado);
}

EstadoEntrada comprobar_entrada(ResolutorRutas& resolutor, std::string_view clave, std::string_view digest_esperado) {
    // One open answers the three questions (is it there, how large, its digest) for almost every
    // entry: the path as written first, which is the resolver's own answer whenever something
    // exists there, then the path the resolver finds. Anything the open cannot settle (a file
    // that is locked or unreadable, a folder on Windows) is asked by path, as ever.
    fs::path archivo = resolutor.ruta_escrita(clave);
    std::optional<plataforma::ArchivoLectura> lectura(std::in_place, archivo);
    if (lectura->estado() == plataforma::ArchivoLectura::Estado::inexistente) {
        fs::path resuelta = resolutor.resolver(clave);
        if (resuelta == archivo) return EstadoEntrada::faltante;
        archivo = std::move(resuelta);
        lectura.emplace(archivo);
        if (lectura->estado() == plataforma::ArchivoLectura::Estado::inexistente) return EstadoEntrada::faltante;
    }
    switch (lectura->estado()) {
        case plataforma::ArchivoLectura::Estado::abierto:
            if (supera_limite_hash(lectura->tamano())) return EstadoEntrada::intacta;
            return digest_coincide(calcular_hash_sha256(*lectura), digest_esperado) ? EstadoEntrada::intacta
                                                                                   : EstadoEntrada::modificada;
        case plataforma::ArchivoLectura::Estado::no_regular:
            return EstadoEntrada::modificada;  // something is there, with no bytes to hash
        default:
            break;
    }
    lectura.reset();
    archivo = resolutor.resolver(clave);
    std::error_code ec;
    if (!fs::exists(archivo, ec)) return EstadoEntrada::faltante;
    const auto tamano = fs::file_size(archivo, ec);
    if (!ec && supera_limite_hash(tamano)) return EstadoEntrada::intacta;
    return digest_coincide(calcular_hash_sha256(archivo), digest_esperado) ? EstadoEntrada::intacta
                                                                           : EstadoEntrada::modificada;
}

bool senuelo_presente(ResolutorRutas& resolutor) {
    std::error_code ec;
    return fs::exists(resolutor.resolver(ARCHIVO_SENUELO), ec);
}

bool senuelo_presente(const fs::path& carpeta_juego) {
    ResolutorRutas resolutor(carpeta_juego);
    return senuelo_presente(resolutor);
}

std::optional<EntradaRecorrido> buscar_archivo_no_autorizado(const fs::path& carpeta_juego,
                                                             const MapaWhitelist& whitelist) {
    std::optional<EntradaRecorrido> hallado;
    recorrer_archivos(carpeta_juego, [&](const EntradaRecorrido& archivo) {
        // The bare-name tests first: most files are settled before their relative path is built.
        const std::string nombre = minusculas(archivo.nombre);
        if (es_exento_por_nombre(nombre)) return true;
        const std::string relativa = ruta_relativa_normalizada(archivo.relativa);
        if (es_exento_por_ruta(nombre, relativa)) return true;
        if (!es_archivo_no_autorizado(archivo.nombre, relativa, whitelist)) return true;
        hallado = archivo;
        return false;
    });
    return hallado;
}

}  // namespace zenth::anticheat
