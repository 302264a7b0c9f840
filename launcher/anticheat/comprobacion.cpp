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

AperturaEntrada abrir_entrada(ResolutorRutas& resolutor, std::string_view clave,
                              std::optional<plataforma::ArchivoLectura>& lectura) {
    // One open answers the three questions (is it there, how large, its digest) for almost every
    // entry: the path as written first, which is the resolver's own answer whenever something
    // exists there, then the path the resolver finds. Anything the open cannot settle (a file
    // that is locked or unreadable, a folder on Windows) is asked by path, as ever.
    fs::path archivo = resolutor.ruta_escrita(clave);
    lectura.emplace(archivo);
    if (lectura->estado() == plataforma::ArchivoLectura::Estado::inexistente) {
        fs::path resuelta = resolutor.resolver(clave);
        if (resuelta == archivo) return AperturaEntrada::faltante;
        lectura.emplace(resuelta);
        if (lectura->estado() == plataforma::ArchivoLectura::Estado::inexistente) return AperturaEntrada::faltante;
    }
    switch (lectura->estado()) {
        case plataforma::ArchivoLectura::Estado::abierto:
            return supera_limite_hash(lectura->tamano()) ? AperturaEntrada::sobre_limite : AperturaEntrada::abierta;
        case plataforma::ArchivoLectura::Estado::no_regular:
            return AperturaEntrada::sin_bytes;
        default:
            // Closed before the path is asked: on Windows an open handle can stand in the way.
            lectura.reset();
            return AperturaEntrada::por_ruta;
    }
}

EstadoEntrada comprobar_entrada_por_ruta(ResolutorRutas& resolutor, std::string_view clave,
                                         std::string_view digest_esperado) {
    const fs::path archivo = resolutor.resolver(clave);
    std::error_code ec;
    if (!fs::exists(archivo, ec)) return EstadoEntrada::faltante;
    const auto tamano = fs::file_size(archivo, ec);
    if (!ec && supera_limite_hash(tamano)) return EstadoEntrada::intacta;
    return digest_coincide(calcular_hash_sha256(archivo), digest_esperado) ? EstadoEntrada::intacta
                                                                           : EstadoEntrada::modificada;
}

EstadoEntrada comprobar_entrada(ResolutorRutas& resolutor, std::string_view clave, std::string_view digest_esperado) {
    std::optional<plataforma::ArchivoLectura> lectura;
    switch (abrir_entrada(resolutor, clave, lectura)) {
        case AperturaEntrada::faltante: return EstadoEntrada::faltante;
        case AperturaEntrada::sin_bytes: return EstadoEntrada::modificada;  // something is there, with no bytes to hash
        case AperturaEntrada::sobre_limite: return EstadoEntrada::intacta;
        case AperturaEntrada::abierta:
            return digest_coincide(calcular_hash_sha256(*lectura), digest_esperado) ? EstadoEntrada::intacta
                                                                                   : EstadoEntrada::modificada;
        case AperturaEntrada::por_ruta: break;
    }
    return comprobar_entrada_por_ruta(resolutor, clave, digest_esperado);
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
