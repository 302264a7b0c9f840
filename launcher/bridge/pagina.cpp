/*
 * Carries calls from the page to the launcher and their answers back. script_puente produces the
 * page's side, which gives each call an id and a promise and posts it as JSON.
 * atender_mensaje_pagina checks such a message and hands it to a worker pool or a thread of its
 * own, according to the operation's expected duration. There ejecutar_llamada runs the dispatcher
 * and evaluates a script that settles the promise with the same id. The window must outlive the
 * tasks, which hold it by reference.
 */
#include "launcher/bridge/pagina.h"

#include <algorithm>
#include <cstdint>
#include <exception>

#include "launcher/bridge/despacho.h"
#include "launcher/bridge/trabajadores.h"
#include "launcher/base/llamada_ui.h"
#include "launcher/platform/hilo.h"

namespace zenth {
namespace {

using nlohmann::json;

// Everything the launcher writes into the page is ASCII JSON: texts cannot end the script early,
// and bytes that are not UTF-8 become U+FFFD instead of failing the answer.
std::string json_para_script(const json& valor) {
    return valor.dump(-1, ' ', true, json::error_handler_t::replace);
}

// valor_js is inserted as code, so it must already be JSON or a quoted literal. Id 7 with the
// value null gives window.__zenth_responder(7, true, null);
std::string respuesta(std::int64_t id, bool exito, const std::string& valor_js) {
    return "window.__zenth_responder(" + std::to_string(id) + ", " + (exito ? "true" : "false") + ", " +
           valor_js + ");";
}

// ejecutar_llamada calls this after its own try block, so an exception let through here would
// escape from the task.
void responder(plataforma::Ventana& ventana, const std::string& script) {
    try {
        ventana.evaluar_script(script);
    } catch (...) {
        // The page is gone or cannot take the answer: nobody is left to tell.
    }
}

// Turns one call into one answer, whatever the dispatcher throws. Serialising the result is inside
// the try as well, so a failure there also rejects the promise instead of leaving it pending.
void ejecutar_llamada(std::int64_t id, const std::string& operacion, const json& argumentos,
                      const Despachador& despachador, plataforma::Ventana& ventana) {
    std::string script;
    try {
        script = respuesta(id, true, json_para_script(despachador(operacion, argumentos)));
    } catch (const ErrorPuente& e) {
        // ErrorPuente derives from std::exception, so it must be caught first. Its text goes out
        // as it is, while other errors get the operation's name in front.
        script = respuesta(id, false, literal_json(e.what()));
    } catch (const std::exception& e) {
        script = respuesta(id, false, literal_json(operacion + ": " + e.what()));
    } catch (...) {
        script = respuesta(id, false, literal_json(operacion + ": error desconocido"));
    }
    responder(ventana, script);
}

// Never destroyed: threads nobody waits for may still use them while the process ends.
Trabajadores& trabajadores_breves() {
    // Built on the first short call; C++ makes the initialisation of a local static thread-safe,
    // so concurrent first calls still share one pool.
    static Trabajadores* const t = new Trabajadores(LIMITE_LLAMADAS_BREVES);
    return *t;
}

Trabajadores& trabajadores_largos() {
    static Trabajadores* const t = new Trabajadores(LIMITE_LLAMADAS_LARGAS);
    return *t;
}

}  // namespace

// Returns the script that defines window.launcher. Running it again in the same page does nothing,
// because it stops when that property exists. expresion_envio is pasted in as code and must be a
// JavaScript expression that names the platform's send function.
std::string script_puente(const std::vector<std::string>& operaciones, const std::string& expresion_envio) {
    json nombres = json::array();
    for (const auto& op : operaciones) nombres.push_back(op);
    std::string s = R"JS((() => {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, 'launcher')) return;
  const OPERACIONES = )JS";
    // A JSON array of strings is also a valid JavaScript array literal, so the names need no
    // further quoting.
    s += json_para_script(nombres);
    s += R"JS(;
  // The platform's channel, looked up once: a page without it gets refusals, not TypeErrors.
  const canal = (() => {
    try {
      if (typeof ()JS";
    s += expresion_envio;
    s += R"JS() === 'function') return { postMessage: (mensaje) => )JS";
    // The expression is written out again at the call, not stored in a variable: a method such as
    // a.b.postMessage taken off its object would lose its 'this'.
    s += expresion_envio;
    // The rest of the script ties answers to calls. A promise is filed in pendientes before its
    // message is sent, so that an answer finds it, and is removed before it is settled, so a
    // second answer with the same id has no effect.
    s += R"JS((mensaje) };
    } catch (e) {
      // A missing object on the way (window.webkit outside WebKit) means no channel.
    }
    return undefined;
  })();
  const pendientes = new Map();
  // Ids start at a random point on every load: an answer to a call of the page before a reload
  // (lanzar_juego reloads the page before it returns) cannot settle a call of the new page.
  let siguiente = Math.floor(Math.random() * 2 ** 40);

  const llamar = (op, args) => new Promise((resolver, rechazar) => {
    // Arguments left out take their defaults; a trailing undefined counts as left out.
    while (args.length > 0 && args[args.length - 1] === undefined) args.pop();
    const id = ++siguiente;
    let mensaje;
    try {
      mensaje = JSON.stringify({ id: id, op: op, args: args });
    } catch (e) {
      rechazar(new Error(op + ': argumentos que no se pueden enviar: ' + e.message));
      return;
    }
    if (!canal) {
      rechazar(new Error(op + ': el puente del launcher no está disponible'));
      return;
    }
    pendientes.set(id, { resolver, rechazar });
    try {
      canal.postMessage(mensaje);
    } catch (e) {
      pendientes.delete(id);
      rechazar(new Error(op + ': ' + e.message));
    }
  });

  const metodos = {};
  for (const op of OPERACIONES) metodos[op] = (...args) => llamar(op, args);
  Object.freeze(metodos);
  // Names that are not operations still reach the launcher, which refuses them with a reason.
  // 'then' stays undefined so that the object is never mistaken for a Promise.
  const launcher = new Proxy(metodos, {
    get(objetivo, nombre, receptor) {
      if (typeof nombre !== 'string' || nombre in objetivo || nombre === 'then' || nombre === 'toJSON')
        return Reflect.get(objetivo, nombre, receptor);
      return (...args) => llamar(nombre, args);
    },
  });

  Object.defineProperty(window, '__zenth_responder', {
    value: (id, exito, valor) => {
      const p = pendientes.get(id);
      if (!p) return;
      pendientes.delete(id);
      if (exito) p.resolver(valor);
      else p.rechazar(new Error(valor));
    },
  });
  Object.defineProperty(window, 'launcher', { value: launcher, enumerable: true });
})();
)JS";
    return s;
}

void atender_mensaje_pagina(const std::string& mensaje, const Despachador& despachador,
                            plataforma::Ventana& ventana) {
    // With exceptions turned off, bad JSON gives a discarded value, which is not an object and so
    // ends at the next check.
    const json m = json::parse(mensaje, nullptr, false);
    if (!m.is_object()) return;
    const auto id_it = m.find("id");
    // Without an integer id there is no promise to address, so the message is dropped in silence.
    // From here on, refusals can be answered.
    if (id_it == m.end() || !id_it->is_number_integer()) return;
    const auto id = id_it->get<std::int64_t>();

    const auto op_it = m.find("op");
    if (op_it == m.end() || !op_it->is_string()) {
        responder(ventana, respuesta(id, false, literal_json("Llamada sin nombre de operación")));
        return;
    }
    const std::string operacion = op_it->get<std::string>();
    // Refused before any thread is involved; the empty() test must precede front(), which is
    // undefined on an empty string.
    if (!operacion.empty() && operacion.front() == '_') {
        responder(ventana, respuesta(id, false,
                                     literal_json(operacion + ": las operaciones internas (con guion bajo) "
                                                              "no se pueden llamar desde la página")));
        return;
    }
    const auto args_it = m.find("args");
    // A message without "args" counts as a call with no arguments.
    json argumentos = args_it == m.end() ? json::array() : *args_it;

    try {
        // The task runs after this function may have returned, so it owns copies of the id, name,
        // arguments and dispatcher. Just the window is shared.
        auto tarea = [id, operacion, argumentos = std::move(argumentos), despachador, &ventana] {
            ejecutar_llamada(id, operacion, argumentos, despachador, ventana);
        };
        // Long calls have their own pool, so a game or download in progress takes no worker from
        // the short ones.
        switch (duracion_operacion(operacion)) {
            case Duracion::breve:
                trabajadores_breves().encargar(std::move(tarea));
                break;
            case Duracion::larga:
                trabajadores_largos().encargar(std::move(tarea));
                break;
            case Duracion::cierre:
                // The call that ends the process gets its own thread and so does not depend on
                // either pool having room.
                plataforma::lanzar_hilo_independiente(std::move(tarea));
                break;
        }
    } catch (const std::exception& e) {
        // Reached when the task could not be built or handed over; without this answer the page's
        // promise would stay pending.
        responder(ventana, respuesta(id, false, literal_json(operacion + ": no se pudo iniciar la llamada (" +
                                                             e.what() + ")")));
    }
}

}  // namespace zenth
