#include "launcher/update/actualizacion.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "launcher/constantes.h"
#include "launcher/platform/codigo_ansi.h"
#include "launcher/platform/ruta_ejecutable.h"
#include "launcher/platform/script_actualizacion.h"
#include "launcher/base/texto.h"
#include "launcher/update/firma.h"
#include "launcher/update/script.h"
#include "launcher/update/version.h"
#include "launcher/web/cliente_web.h"

namespace zenth::actualizacion {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// A braced list of pairs whose first elements are strings becomes a JSON object, not an array.
json fallo(std::string mensaje) {
    return {{"success", false}, {"message", std::move(mensaje)}};
}

std::string motivo_del_sistema() {
    const int e = errno;
    return e != 0 ? std::string(std::strerror(e)) : std::string("error de escritura");
}

// Creates or empties the file and writes the bytes; a description of the failure, or nothing.
std::optional<std::string> escribir_archivo(const fs::path& ruta, std::string_view bytes) {
    // Streams need not set errno, so a value left by an earlier call could pass for the reason;
    // with zero, motivo_del_sistema falls back to its generic text.
    errno = 0;
    std::ofstream out(ruta, std::ios::binary | std::ios::trunc);
    if (!out) return "No se pudo crear \"" + texto_de_ruta(ruta) + "\": " + motivo_del_sistema();
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a write that fails only then, as on a full disk, is still
    // seen by the check below.
    out.close();
    if (!out) return "No se pudo escribir \"" + texto_de_ruta(ruta) + "\": " + motivo_del_sistema();
    return std::nullopt;
}

// A signature is a line of base64; anything far larger is no signature.
constexpr std::uint64_t LIMITE_FIRMA = 64 * 1024;

// The whole file, when it is no larger than `limite`.
std::optional<std::string> leer_entero(const fs::path& ruta, std::uint64_t limite) {
    std::error_code ec;
    const auto tamano = fs::file_size(ruta, ec);
    if (ec || tamano > limite) return std::nullopt;
    std::ifstream in(ruta, std::ios::binary);
    std::string bytes(static_cast<std::size_t>(tamano), '\0');
    if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return std::nullopt;
    return bytes;
}

}  // namespace

// ERROR_LOG is used as it stands here, whereas the swap script gets it joined to the executable's
// folder.
void escribir_error_log(std::string_view texto) {
    if (const auto error = escribir_archivo(ERROR_LOG, plataforma::codificar_ansi(texto)))
        throw std::runtime_error(*error);
}

json verificar_version(const Despliegue& despliegue, std::chrono::milliseconds timeout) {
    const auto respuesta = web::pedir_version(despliegue, timeout);
    if (!respuesta) {
        // If the log cannot be written this throws, and the caller gets no JSON answer.
        escribir_error_log(respuesta.fallo().descripcion);
        return {{"hay_actualizacion", false}};
    }
    return resultado_version(respuesta.valor());
}

fs::path ruta_script_actualizacion(const fs::path& exe) {
    const bool lotes = plataforma::forma_script_actualizacion() == plataforma::FormaScript::Lotes;
    return exe.parent_path() / (lotes ? SCRIPT_LOTES : SCRIPT_SH);
}

// The script's form and the encoding of its text both come from the platform layer. The same five
// strings that go into the script are also handed to bytes_script_actualizacion, so keep that list
// in step with RutasScript.
std::optional<std::string> contenido_script_actualizacion(const fs::path& exe, const fs::path& script,
                                                          int intentos) {
    const auto espera = plataforma::comando_espera_para_script();
    if (!espera) return std::nullopt;
    fs::path nuevo = exe;
    // += appends to the file name without a separator: "launcher.exe" becomes
    // "launcher.exe.update". preparar_actualizacion builds its target the same way, and the two
    // must agree or the script would look for another file.
    nuevo += ".update";
    RutasScript rutas;
    rutas.nuevo = plataforma::ruta_para_script(nuevo);
    rutas.exe = plataforma::ruta_para_script(exe);
    rutas.propio = plataforma::ruta_para_script(script);
    rutas.registro = plataforma::ruta_para_script(exe.parent_path() / ERROR_LOG);
    rutas.espera = *espera;
    const bool lotes = plataforma::forma_script_actualizacion() == plataforma::FormaScript::Lotes;
    const std::string texto = lotes ? script_actualizacion_lotes(rutas, intentos) : script_actualizacion_sh(rutas, intentos);
    return plataforma::bytes_script_actualizacion(texto, {rutas.nuevo, rutas.exe, rutas.propio, rutas.registro, rutas.espera});
}

std::optional<json> preparar_actualizacion(const Despliegue& despliegue, const DescargaActualizacion& descarga,
                                           const fs::path& ejecutable,
                                           const std::optional<std::string>& url_descarga,
                                           const std::function<void()>& antes_del_script) {
    if (!url_descarga || en_blanco(*url_descarga))
        return fallo("No se recibió la dirección de descarga de la actualización.");
    const std::string& clave = despliegue.CLAVE_PUBLICA_ACTUALIZACION;
    // Without a key nothing downloaded could ever be trusted; do not even fetch it.
    if (en_blanco(clave))
        return fallo("No hay una clave pública configurada para verificar las actualizaciones.");

    std::error_code ec;
    fs::path exe = ejecutable.empty() ? plataforma::ruta_ejecutable() : ejecutable;
    if (exe.empty()) return fallo("No se pudo determinar la ruta del ejecutable del launcher.");
    exe = fs::absolute(exe, ec);
    if (ec) return fallo("No se pudo determinar la ruta del ejecutable del launcher.");
    fs::path destino = exe;
    destino += ".update";

    // The executable goes straight to its target, its signature beside it; both resumed and
    // retried as the repair's files are.
    fs::path destino_firma = destino;
    destino_firma += ".sig";
    web::FinDescarga fin, fin_firma;
    {
        web::AjustesDescargas ajustes;
        ajustes.despliegue = despliegue;
        ajustes.limite_estancamiento = descarga.limite_estancamiento;
        ajustes.escala_esperas = descarga.escala_esperas;
        ajustes.cancelar = descarga.cancelar;
        ajustes.cabeceras.emplace_back(std::string(web::LINEA_AGENTE_NAVEGADOR));
        ajustes.al_progreso = descarga.al_progreso;
        ajustes.anotar = descarga.anotar;
        ajustes.etiqueta = "[ACTUALIZACI\u00D3N]";
        web::MotorDescargas motor(std::move(ajustes));
        const std::string nombre = texto_de_ruta(destino.filename());
        const auto id = motor.encargar({*url_descarga, destino, nombre, {}, web::LIMITE_DESCARGA_LAUNCHER});
        const auto id_firma = motor.encargar({*url_descarga + ".sig", destino_firma, nombre + ".sig", {}, LIMITE_FIRMA});
        fin = motor.esperar(id);
        fin_firma = motor.esperar(id_firma);
        motor.terminar();
    }
    std::string firma;
    if (!fin_firma.fallo) {
        if (const auto leida = leer_entero(destino_firma, LIMITE_FIRMA)) firma = *leida;
        else fin_firma.fallo = web::FalloWeb{web::TipoFallo::archivo_local, "no se pudo leer " + texto_de_ruta(destino_firma), 0};
    }
    std::error_code ignorado;
    fs::remove(destino_firma, ignorado);
    if (fin.fallo) return fallo("No se pudo descargar la actualización: " + fin.fallo->descripcion);

    const auto descartar = [&](std::string mensaje) {
        std::error_code ec_borrado;
        fs::remove(destino, ec_borrado);
        return fallo(std::move(mensaje));
    };
    if (fin_firma.fallo)
        return descartar("No se pudo obtener la firma de la actualización: " + fin_firma.fallo->descripcion);
    // Ed25519 signs the message whole: the file is read back for the check, as it will run.
    const auto bytes = leer_entero(destino, web::LIMITE_DESCARGA_LAUNCHER);
    if (!bytes) return descartar("No se pudo leer \"" + texto_de_ruta(destino) + "\"");
    const auto comprobacion = verificar_firma_ed25519(*bytes, firma, clave);
    if (!comprobacion.valida) return descartar(comprobacion.error);

    // The swapped-in file must be runnable like the one it replaces (POSIX execute bits).
    const auto permisos = fs::status(exe, ec).permissions();
    if (!ec) fs::permissions(destino, permisos, ec);

    const fs::path script = ruta_script_actualizacion(exe);
    const auto contenido = contenido_script_actualizacion(exe, script);
    if (!contenido)
        return descartar("La ruta del launcher tiene caracteres que el script de actualización no puede escribir: " +
                         texto_de_ruta(exe));
    if (const auto error = escribir_archivo(script, *contenido)) return fallo(*error);
    if (antes_del_script) antes_del_script();
    if (const auto error = plataforma::iniciar_script_actualizacion(script))
        return fallo("No se pudo iniciar el script de actualización: " + *error);
    return std::nullopt;
}

void marcar_relevo(const fs::path& carpeta) {
    std::ofstream(carpeta / MARCA_RELEVO, std::ios::binary | std::ios::trunc);
}

bool tomar_marca_relevo(const fs::path& carpeta) {
    std::error_code ec;
    return fs::remove(carpeta / MARCA_RELEVO, ec);
}

}  // namespace zenth::actualizacion
