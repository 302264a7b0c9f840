#include "launcher/web/verificacion.h"

#include <openssl/evp.h>

#include "launcher/consola.h"
#include "launcher/texto.h"

namespace zenth::web {
namespace {

std::string sha256_hex(std::string_view datos) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (EVP_Digest(datos.data(), datos.size(), md, &n, EVP_sha256(), nullptr) != 1) return {};
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * n);
    for (unsigned i = 0; i < n; ++i) {
        out += HEX[md[i] >> 4];
        out += HEX[md[i] & 0x0F];
    }
    return out;
}

}  // namespace

std::string hwid_de_salida(const plataforma::SalidaComando& s) {
    if (!s.iniciado || s.agotado || s.codigo_salida != 0) return HWID_DESCONOCIDO;
    if (!es_utf8_valido(s.salida)) return HWID_DESCONOCIDO;
    const size_t primero = s.salida.find('\n');
    if (primero == std::string::npos) return HWID_DESCONOCIDO;
    const size_t segundo = s.salida.find('\n', primero + 1);
    const std::string_view pieza = std::string_view(s.salida).substr(
        primero + 1, segundo == std::string::npos ? std::string_view::npos : segundo - primero - 1);
    const std::string digest = sha256_hex(recortar(pieza));
    return digest.empty() ? HWID_DESCONOCIDO : digest;
}

std::string obtener_hwid_dispositivo(const std::vector<std::string>& comando, std::chrono::milliseconds limite) {
    try {
        return hwid_de_salida(comando.empty() ? plataforma::consultar_uuid_maquina(limite)
                                              : plataforma::ejecutar_comando(comando, limite));
    } catch (...) {
        return HWID_DESCONOCIDO;
    }
}

std::string obtener_hwid_dispositivo() { return obtener_hwid_dispositivo({}, LIMITE_COMANDO_HWID); }

std::pair<bool, std::string> leer_verificacion(const Resultado<nlohmann::json>& r) {
    if (!r.ok()) {
        imprimir(PREFIJO_ERROR_CONEXION + r.fallo().descripcion);
        return {false, MENSAJE_ERROR_CONEXION};
    }
    const auto& respuesta = r.valor();
    std::string mensaje = MENSAJE_SIN_MENSAJE;
    if (const auto it = respuesta.find("message"); it != respuesta.end())
        mensaje = it->is_string() ? it->get<std::string>() : it->dump();
    return {campo_verdadero(respuesta, "success"), std::move(mensaje)};
}

}  // namespace zenth::web
