/*
 * Turns a command's printed output into a hashed device identifier, and a web result into a
 * success flag with a message. obtener_hwid_dispositivo runs the command, registers both the raw
 * identifier and its digest to be hidden from the support log, and returns the digest. On that
 * path a failure or an exception ends in a fixed text.
 */
#include "launcher/web/verificacion.h"

#include "launcher/consola.h"
#include "launcher/registro_soporte.h"
#include "launcher/base/sha256.h"
#include "launcher/base/texto.h"

namespace zenth::web {
namespace {

// The machine's identifier as the command printed it: its second line, trimmed.
std::optional<std::string> identificador_de_salida(const plataforma::SalidaComando& s) {
    if (!s.iniciado || s.agotado || s.codigo_salida != 0) return std::nullopt;
    if (!es_utf8_valido(s.salida)) return std::nullopt;
    const size_t primero = s.salida.find('\n');
    if (primero == std::string::npos) return std::nullopt;
    const size_t segundo = s.salida.find('\n', primero + 1);
    // From "UUID\nABC-1 \n" the piece is "ABC-1 ", trimmed to "ABC-1"; without a second line feed,
    // everything after the first is taken.
    const std::string_view pieza = std::string_view(s.salida).substr(
        primero + 1, segundo == std::string::npos ? std::string_view::npos : segundo - primero - 1);
    return recortar(pieza);
}

}  // namespace

std::string hwid_de_salida(const plataforma::SalidaComando& s) {
    const auto identificador = identificador_de_salida(s);
    if (!identificador) return HWID_DESCONOCIDO;
    // When no digest comes back the fixed text is returned, never the raw identifier.
    return sha256_hex(*identificador).value_or(HWID_DESCONOCIDO);
}

std::string obtener_hwid_dispositivo(const std::vector<std::string>& comando, std::chrono::milliseconds limite) {
    try {
        const auto salida = comando.empty() ? plataforma::consultar_uuid_maquina(limite)
                                            : plataforma::ejecutar_comando(comando, limite);
        // Neither the machine's identifier nor its digest may reach the support log, whatever
        // line might one day quote them.
        if (const auto identificador = identificador_de_salida(salida)) ocultar_en_registro_soporte(*identificador);
        const std::string hwid = hwid_de_salida(salida);
        // The fallback is a constant that tells nothing about the machine, so it is not hidden.
        if (hwid != HWID_DESCONOCIDO) ocultar_en_registro_soporte(hwid);
        return hwid;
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
    // On an answer that is not a JSON object find also gives end(), so the default message stands.
    // A numeric message of 5 comes out as "5".
    if (const auto it = respuesta.find("message"); it != respuesta.end())
        mensaje = it->is_string() ? it->get<std::string>() : it->dump();
    return {campo_verdadero(respuesta, "success"), std::move(mensaje)};
}

}  // namespace zenth::web
