#include "launcher/anticheat/comprobacion.h"


namespace zenth::anticheat {

namespace fs = std::filesystem;

EstadoEntrada comprobar_entrada(const fs::path& carpeta_juego, std::string_view clave,
                                std::string_view digest_esperado) {
    ResolutorRutas resolutor(carpeta_juego);
    return comprobar_entrada(resolutor, clave, digest_esperado);
}

EstadoEntrada comprobar_entrada(ResolutorRutas& resolutor, std::string_view clave, std::string_view digest_esperado) {
    const fs::path archivo = resolutor.resolver(clave);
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
