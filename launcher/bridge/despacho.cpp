/*
 * Turns an operation name and a JSON list of arguments into one call on a LauncherAPI. A static
 * table pairs each name with its parameters and a lambda that makes the call and converts the
 * result to JSON; the lookup, the argument decoding and the public name list all work from that
 * table. despachar finds the entry, decodes the arguments and only then runs the lambda, so a
 * refused call leaves the object untouched. How long an operation may take is kept apart from the
 * table, as a list of names in duracion_operacion.
 */
#include "launcher/bridge/despacho.h"

#include <functional>
#include <map>
#include <optional>

#include "launcher/api/launcher_api.h"

namespace zenth {
namespace {

using nlohmann::json;

// The kinds differ in two cases. Left out: TextoOpcional gives "", the other two are refused. Sent
// as null: TextoONulo gives nullopt, the other two are refused.
enum class Tipo { Texto, TextoOpcional /* default "" */, TextoONulo };

struct Parametro {
    const char* nombre;
    Tipo tipo;
};

struct Operacion {
    const char* nombre;
    // Positional: the value for parametros[i] reaches llamar as v[i], so the order here must match
    // the indexes the lambda uses.
    std::vector<Parametro> parametros;
    std::function<json(LauncherAPI&, const std::vector<std::optional<std::string>>&)> llamar;
};

// An empty optional becomes null, which the page can tell apart from an empty text.
json a_json(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }

const std::vector<Operacion>& tabla() {
    // Built once, on first use, and const afterwards: buscar_operacion keeps pointers to the
    // elements, which a later push_back could invalidate.
    static const std::vector<Operacion> t = [] {
        using A = std::vector<std::optional<std::string>>;
        const Parametro nombre{"player_name", Tipo::TextoOpcional};
        std::vector<Operacion> ops;
        ops.push_back({"obtener_ruta_gta", {}, [](LauncherAPI& a, const A&) { return json(a.obtener_ruta_gta()); }});
        ops.push_back({"cargar_configuracion", {}, [](LauncherAPI& a, const A&) { a.cargar_configuracion(); return json(); }});
        ops.push_back({"guardar_configuracion", {}, [](LauncherAPI& a, const A&) { a.guardar_configuracion(); return json(); }});
        ops.push_back({"obtener_config_inicial", {}, [](LauncherAPI& a, const A&) { return a.obtener_config_inicial(); }});
        ops.push_back({"seleccionar_carpeta_gta", {}, [](LauncherAPI& a, const A&) { return a.seleccionar_carpeta_gta(); }});
        // Dereferencing v[0] needs no test: for Texto and TextoOpcional decodificar either
        // supplies a value or throws.
        ops.push_back({"calcular_hash_sha256", {{"ruta_archivo", Tipo::Texto}},
                       [](LauncherAPI& a, const A& v) { return a_json(a.calcular_hash_sha256(*v[0])); }});
        ops.push_back({"obtener_hashes_permitidos_db", {}, [](LauncherAPI& a, const A&) {
                           auto r = a.obtener_hashes_permitidos_db();
                           return r ? *r : json(nullptr);
                       }});
        ops.push_back({"verificar_jugador_registrado", {nombre}, [](LauncherAPI& a, const A& v) {
                           auto [ok, msg] = a.verificar_jugador_registrado(*v[0]);
                           return json::array({ok, msg});
                       }});
        ops.push_back({"verificar_y_jugar", {nombre}, [](LauncherAPI& a, const A& v) { return a.verificar_y_jugar(*v[0]); }});
        // The optional parameter comes last because arguments are matched by position and only
        // trailing ones can be left out.
        ops.push_back({"iniciar_escaneo_gta", {{"gta_path", Tipo::Texto}, nombre},
                       [](LauncherAPI& a, const A& v) { return json(a.iniciar_escaneo_gta(*v[0], *v[1])); }});
        ops.push_back({"bucle_monitoreo_activo", {}, [](LauncherAPI& a, const A&) { a.bucle_monitoreo_activo(); return json(); }});
        ops.push_back({"forzar_cierre_por_trampa", {{"mensaje", Tipo::Texto}},
                       [](LauncherAPI& a, const A& v) { a.forzar_cierre_por_trampa(*v[0]); return json(); }});
        ops.push_back({"reparar_carpeta_gta", {{"gta_path", Tipo::TextoOpcional}},
                       [](LauncherAPI& a, const A& v) { return a.reparar_carpeta_gta(*v[0]); }});
        ops.push_back({"restaurar_archivos", {}, [](LauncherAPI& a, const A&) { return a.restaurar_archivos(); }});
        ops.push_back({"lanzar_juego", {nombre}, [](LauncherAPI& a, const A& v) { return a.lanzar_juego(*v[0]); }});
        ops.push_back({"toggle_musica", {}, [](LauncherAPI& a, const A&) { return a.toggle_musica(); }});
        ops.push_back({"pausar_musica_fondo", {}, [](LauncherAPI& a, const A&) { a.pausar_musica_fondo(); return json(); }});
        ops.push_back({"reanudar_musica_fondo", {}, [](LauncherAPI& a, const A&) { a.reanudar_musica_fondo(); return json(); }});
        ops.push_back({"verificar_actualizacion_launcher", {},
                       [](LauncherAPI& a, const A&) { return a.verificar_actualizacion_launcher(); }});
        // The optional is passed on whole, without *, because null is an accepted value here. The
        // argument must still be present: [null] is accepted, [] is refused.
        ops.push_back({"actualizar_launcher_exe", {{"url_descarga", Tipo::TextoONulo}},
                       [](LauncherAPI& a, const A& v) { return a.actualizar_launcher_exe(v[0]); }});
        ops.push_back({"estado_servidor", {}, [](LauncherAPI& a, const A&) { return a.estado_servidor(); }});
        ops.push_back({"abrir_carpeta_registros", {}, [](LauncherAPI& a, const A&) { return a.abrir_carpeta_registros(); }});
        // The body has no return statement, so without the explicit json type the lambda would
        // return void and could not be stored in llamar.
        ops.push_back({"cerrar", {}, [](LauncherAPI& a, const A&) -> json { a.cerrar(); }});
        ops.push_back({"cerrar_app", {}, [](LauncherAPI& a, const A&) -> json { a.cerrar_app(); }});
        return ops;
    }();
    return t;
}

}  // namespace

const std::vector<std::string>& operaciones_publicas() {
    static const std::vector<std::string> nombres = [] {
        std::vector<std::string> n;
        for (const auto& op : tabla()) n.emplace_back(op.nombre);
        return n;
    }();
    return nombres;
}

namespace {

// Throws ErrorPuente for a name outside the table. The index is built on the first call and points
// into tabla()'s vector instead of copying the entries.
const Operacion& buscar_operacion(const std::string& operacion) {
    static const std::map<std::string, const Operacion*> por_nombre = [] {
        std::map<std::string, const Operacion*> m;
        for (const auto& op : tabla()) m.emplace(op.nombre, &op);
        return m;
    }();
    const auto it = por_nombre.find(operacion);
    if (it == por_nombre.end())
        throw ErrorPuente("Operación desconocida: " + operacion);
    return *it->second;
}

// Walks the parameters, not the arguments, so the result has exactly one value per parameter. For
// iniciar_escaneo_gta, which has two, ["C:/GTA"] gives {"C:/GTA", ""} and [] fails at gta_path.
std::vector<std::optional<std::string>> decodificar(const Operacion& op, const std::string& operacion,
                                                    const json& argumentos) {
    if (!argumentos.is_array())
        throw ErrorPuente(operacion + ": los argumentos deben ser una lista");
    // The loop below never looks past the last parameter, so without this test extra arguments
    // would be dropped in silence.
    if (argumentos.size() > op.parametros.size())
        throw ErrorPuente(operacion + ": admite " + std::to_string(op.parametros.size()) +
                          " argumento(s), recibió " + std::to_string(argumentos.size()));

    std::vector<std::optional<std::string>> valores;
    for (size_t i = 0; i < op.parametros.size(); ++i) {
        const auto& p = op.parametros[i];
        if (i >= argumentos.size()) {
            if (p.tipo == Tipo::Texto || p.tipo == Tipo::TextoONulo)
                throw ErrorPuente(operacion + ": falta el argumento '" + p.nombre + "'");
            valores.emplace_back(std::string());
            continue;
        }
        const json& v = argumentos[i];
        if (v.is_string()) {
            valores.emplace_back(v.get<std::string>());
        } else if (v.is_null() && p.tipo == Tipo::TextoONulo) {
            valores.emplace_back(std::nullopt);
        } else {
            // Nothing is converted: 5 is refused, not turned into "5". A null for a TextoOpcional
            // also ends here, since only leaving the argument out selects the default.
            throw ErrorPuente(operacion + ": el argumento '" + p.nombre + "' debe ser un texto, no " +
                              v.type_name());
        }
    }
    return valores;
}

}  // namespace

// A new operation that can block for long must be named here as well as in the table, or it counts
// as brief and holds one of the few threads meant for quick calls. An unknown name also comes out
// as brief; its refusal follows when the call is dispatched.
Duracion duracion_operacion(const std::string& operacion) {
    if (operacion == "cerrar" || operacion == "cerrar_app") return Duracion::cierre;
    if (operacion == "seleccionar_carpeta_gta" || operacion == "reparar_carpeta_gta" ||
        operacion == "bucle_monitoreo_activo" || operacion == "actualizar_launcher_exe")
        return Duracion::larga;
    return Duracion::breve;
}

std::vector<std::optional<std::string>> decodificar_argumentos(const std::string& operacion,
                                                               const json& argumentos) {
    return decodificar(buscar_operacion(operacion), operacion, argumentos);
}

json despachar(LauncherAPI& api, const std::string& operacion, const json& argumentos) {
    const Operacion& op = buscar_operacion(operacion);
    return op.llamar(api, decodificar(op, operacion, argumentos));
}

}  // namespace zenth
