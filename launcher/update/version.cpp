/*
 * Decides from the server's answer whether to offer an update: any "version" other than exactly
 * VERSION_LAUNCHER counts, even an older, missing or non-text one.
 */
#include "launcher/update/version.h"

#include "launcher/constantes.h"

namespace zenth::actualizacion {

nlohmann::json resultado_version(const nlohmann::json& respuesta) {
    // An absent member reads as null, so "url" may be null in the result.
    const auto miembro = [&](const char* clave) {
        const auto it = respuesta.find(clave);
        return it == respuesta.end() ? nlohmann::json(nullptr) : *it;
    };
    const nlohmann::json version = miembro("version");
    if (version.is_string() && version.get_ref<const std::string&>() == VERSION_LAUNCHER)
        return {{"hay_actualizacion", false}};
    return {{"hay_actualizacion", true}, {"url", miembro("url")}, {"version", version}};
}

}  // namespace zenth::actualizacion
