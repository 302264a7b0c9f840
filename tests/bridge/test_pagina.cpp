#include <algorithm>
#include <condition_variable>
#include <future>
#include <map>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "launcher/api/launcher_api.h"
#include "launcher/bridge/despacho.h"
#include "launcher/bridge/pagina.h"
#include "tests/support/ventana_grabadora.h"

namespace zenth {
namespace {

using namespace std::chrono_literals;
using pruebas::VentanaGrabadora;

// One answer. When exito is false, valor holds the reason as text.
struct Respuesta {
    bool exito;
    json valor;
};

// The answers the page received, by call id. Every answer must be one well-formed call of the
// page's answer function, written in plain ASCII.
std::map<std::int64_t, Respuesta> respuestas(const VentanaGrabadora& ventana) {
    std::map<std::int64_t, Respuesta> r;
    for (const auto& script : ventana.scripts()) {
        // The unsigned type matters: where char is signed, bytes from 0x80 up would be negative
        // and pass the comparison.
        for (unsigned char c : script) EXPECT_LT(c, 0x80) << script;
        const auto llamada = pruebas::analizar_llamada(script);
        EXPECT_TRUE(llamada) << script;
        if (!llamada) continue;
        EXPECT_EQ(llamada->funcion, "window.__zenth_responder");
        EXPECT_EQ(llamada->argumentos.size(), 3u) << script;
        // A second answer with the same id would replace the first without notice, so callers that
        // care about duplicates also have to compare the number of scripts.
        r[llamada->argumentos[0].get<std::int64_t>()] = {llamada->argumentos[1].get<bool>(), llamada->argumentos[2]};
    }
    return r;
}

// Each operation name below makes the dispatcher end in a different way: a value, null, a bridge
// error, a standard exception, a thrown int, or text that is not valid UTF-8.
TEST(PuentePagina, CadaLlamadaRecibeSuResultadoOElMotivoDelRechazo) {
    const Despachador despachador = [](const std::string& op, const json& args) -> json {
        // Returning the arguments as received shows what the bridge passed on: call 2 has no args
        // and gets back an empty list.
        if (op == "eco") return args;
        if (op == "registro") return {{"success", true}, {"message", "¡éxito!\u2028ñ"}};
        if (op == "par") return json::array({false, "No registrado"});
        // The text of an ErrorPuente reaches the page unchanged, while any other standard
        // exception gets the operation's name in front: "disco lleno" arrives as "disco: disco
        // lleno".
        if (op == "desconocida") throw ErrorPuente("Operación desconocida: desconocida");
        if (op == "pendiente") throw std::runtime_error("no implementado");
        if (op == "disco") throw std::runtime_error("disco lleno");
        if (op == "rara") throw 42;
        // The byte 0xff is never valid in UTF-8. Call 6 expects the replacement character ef bf bd
        // in its place, so one bad byte does not cost the page its answer.
        if (op == "bytes") return json("a\xff");
        return nullptr;
    };
    struct Caso {
        const char* mensaje;
        bool exito;
        json valor;
    };
    // Calls 11 to 13 must be refused before dispatch: the dispatcher above would return null for
    // the underscore name, which would count as success.
    const Caso casos[] = {
        {R"({"id":1,"op":"eco","args":["a",""]})", true, json::array({"a", ""})},
        {R"({"id":2,"op":"eco"})", true, json::array()},
        {R"({"id":3,"op":"registro","args":[]})", true, {{"success", true}, {"message", "¡éxito!\u2028ñ"}}},
        {R"({"id":4,"op":"par","args":[]})", true, json::array({false, "No registrado"})},
        {R"({"id":5,"op":"nada","args":[]})", true, nullptr},
        {R"({"id":6,"op":"bytes","args":[]})", true, "a\xef\xbf\xbd"},
        {R"({"id":7,"op":"desconocida","args":[]})", false, "Operación desconocida: desconocida"},
        {R"({"id":8,"op":"pendiente","args":[]})", false, "pendiente: no implementado"},
        {R"({"id":9,"op":"disco","args":[]})", false, "disco: disco lleno"},
        {R"({"id":10,"op":"rara","args":[]})", false, "rara: error desconocido"},
        {R"({"id":11,"op":"_proceso_escaneo_segundo_plano","args":["a"]})", false,
         "_proceso_escaneo_segundo_plano: las operaciones internas (con guion bajo) no se pueden llamar desde la "
         "página"},
        {R"({"id":12,"args":[]})", false, "Llamada sin nombre de operación"},
        {R"({"id":13,"op":5})", false, "Llamada sin nombre de operación"},
    };
    // Messages that name no call cannot be answered at all.
    const char* sin_respuesta[] = {"no es JSON", R"({"op":"eco"})", R"({"id":"14","op":"eco"})", "[14]"};

    VentanaGrabadora ventana;
    // These go first and leave no answer. If one did, the script count checked below would be too
    // high.
    for (const char* m : sin_respuesta) atender_mensaje_pagina(m, despachador, ventana);
    for (const auto& c : casos) atender_mensaje_pagina(c.mensaje, despachador, ventana);
    ASSERT_TRUE(ventana.esperar_scripts(std::size(casos)));

    const auto r = respuestas(ventana);
    EXPECT_EQ(ventana.scripts().size(), std::size(casos));
    for (const auto& c : casos) {
        SCOPED_TRACE(c.mensaje);
        // The id is read back from the message itself, so a case and its answer cannot drift
        // apart.
        const auto id = json::parse(c.mensaje)["id"].get<std::int64_t>();
        ASSERT_TRUE(r.count(id));
        EXPECT_EQ(r.at(id).exito, c.exito);
        EXPECT_EQ(r.at(id).valor, c.valor);
    }
}

// The slow call finishes early only if the quick one starts while it waits. Run one after the
// other, the slow call would use up its 10 seconds and answer false.
TEST(PuentePagina, LasLlamadasCorrenEnHilosPropiosYSeSolapan) {
    std::promise<void> rapida_empezo;
    const auto rapida = rapida_empezo.get_future().share();
    std::mutex mutex;
    std::set<std::thread::id> hilos;
    const Despachador despachador = [&](const std::string& op, const json&) -> json {
        {
            // The lock ends with this block. Held during the wait below, it would stop the quick
            // call from recording its thread and reaching set_value.
            std::lock_guard lock(mutex);
            hilos.insert(std::this_thread::get_id());
        }
        if (op == "rapida") {
            rapida_empezo.set_value();
            return "rapida";
        }
        // The slow call is still running when the quick one starts.
        return rapida.wait_for(10s) == std::future_status::ready;
    };
    VentanaGrabadora ventana;
    atender_mensaje_pagina(R"({"id":1,"op":"lenta","args":[]})", despachador, ventana);
    atender_mensaje_pagina(R"({"id":2,"op":"rapida","args":[]})", despachador, ventana);
    ASSERT_TRUE(ventana.esperar_scripts(2));

    const auto r = respuestas(ventana);
    EXPECT_EQ(r.at(1).valor, true);
    EXPECT_EQ(r.at(2).valor, "rapida");
    std::lock_guard lock(mutex);
    // Both calls are alive at the same time, so their thread ids must differ; an id can be reused
    // only after its thread has ended.
    EXPECT_EQ(hilos.size(), 2u);
    // No call may run on the thread that delivers the messages, or a slow operation would block
    // it.
    EXPECT_EQ(hilos.count(std::this_thread::get_id()), 0u);
}

TEST(PuentePagina, UnaAvalanchaDeLlamadasBrevesEsperaSuTurnoSinFrenarLasLargas) {
    // A page that asks estado_servidor in a loop: every call holds its thread until the gate
    // opens. At most LIMITE_LLAMADAS_BREVES run at once, in the order the page made them, and a
    // repair and a close asked meanwhile start without waiting for the flood.
    constexpr int BREVES = 40;
    // Guards all the counters and sets below, which the dispatcher changes from several threads at
    // once.
    std::mutex mutex;
    std::condition_variable cambio;
    bool abierta = false;
    int corriendo = 0, maximo = 0;
    std::vector<std::int64_t> orden;
    std::set<std::string> largas;
    const Despachador despachador = [&](const std::string& op, const json& args) -> json {
        std::unique_lock lock(mutex);
        // The long operations never wait for the gate. They only record that they started and
        // return their own name.
        if (op != "estado_servidor") {
            largas.insert(op);
            cambio.notify_all();
            return op;
        }
        orden.push_back(args.at(0).get<std::int64_t>());
        maximo = std::max(maximo, ++corriendo);
        cambio.notify_all();
        // Waiting releases the mutex, so other calls can come in and be counted. The time limit
        // makes a broken queue fail the test instead of hanging it.
        cambio.wait_for(lock, 20s, [&] { return abierta; });
        --corriendo;
        return args.at(0);
    };
    VentanaGrabadora ventana;
    for (int id = 1; id <= BREVES; ++id) {
        const json m = {{"id", id}, {"op", "estado_servidor"}, {"args", json::array({id})}};
        atender_mensaje_pagina(m.dump(), despachador, ventana);
    }
    atender_mensaje_pagina(R"({"id":100,"op":"reparar_carpeta_gta","args":[]})", despachador, ventana);
    atender_mensaje_pagina(R"({"id":101,"op":"cerrar","args":[]})", despachador, ventana);
    {
        std::unique_lock lock(mutex);
        EXPECT_TRUE(cambio.wait_for(lock, 20s, [&] {
            return largas.size() == 2 && corriendo == static_cast<int>(LIMITE_LLAMADAS_BREVES);
        })) << "the long calls started while the brief ones held every thread of theirs";
        // Every brief call that has started is still held at the gate, so the number started must
        // equal the limit exactly.
        EXPECT_EQ(orden.size(), LIMITE_LLAMADAS_BREVES) << "the rest wait";
        // Changed under the mutex, so a call that is just checking the gate cannot miss the
        // notification.
        abierta = true;
        cambio.notify_all();
    }
    // 40 brief answers plus the two long ones.
    ASSERT_TRUE(ventana.esperar_scripts(BREVES + 2));

    const auto r = respuestas(ventana);
    for (int id = 1; id <= BREVES; ++id) {
        EXPECT_TRUE(r.at(id).exito);
        EXPECT_EQ(r.at(id).valor, id);
    }
    EXPECT_EQ(r.at(100).valor, "reparar_carpeta_gta");
    EXPECT_EQ(r.at(101).valor, "cerrar");
    std::lock_guard lock(mutex);
    // Checked again after the gate opened: while the queue drained, a finished call may be
    // replaced by one other, never by more.
    EXPECT_EQ(maximo, static_cast<int>(LIMITE_LLAMADAS_BREVES));
    ASSERT_EQ(orden.size(), static_cast<std::size_t>(BREVES));
    // Calls leave the queue in the page's order; the threads that took them may reach the
    // despachador in another order, but a call can overtake only those taken at the same time.
    for (std::size_t k = 0; k < orden.size(); ++k)
        EXPECT_LE(orden[k], static_cast<std::int64_t>(k + LIMITE_LLAMADAS_BREVES)) << "position " << k;
    // Sorted in a copy, so that a repeated id would sit next to its twin. With 40 entries and no
    // repeats, none ran twice.
    std::vector<std::int64_t> todas = orden;
    std::sort(todas.begin(), todas.end());
    EXPECT_EQ(std::adjacent_find(todas.begin(), todas.end()), todas.end()) << "each call ran once";
}

// Goes through the whole public list, so a new operation is expected to be breve until it is named
// in one of the branches.
TEST(PuentePagina, CadaOperacionSabeCuantoPuedeDurar) {
    for (const auto& op : operaciones_publicas()) {
        const Duracion d = duracion_operacion(op);
        if (op == "cerrar" || op == "cerrar_app")
            EXPECT_EQ(d, Duracion::cierre) << op;
        else if (op == "seleccionar_carpeta_gta" || op == "reparar_carpeta_gta" || op == "bucle_monitoreo_activo" ||
                 op == "actualizar_launcher_exe")
            EXPECT_EQ(d, Duracion::larga) << op;
        else
            EXPECT_EQ(d, Duracion::breve) << op;
    }
    // An unknown name also counts as breve, so a call that is going to be refused takes its turn
    // in the limited queue.
    EXPECT_EQ(duracion_operacion("no_existe"), Duracion::breve);
}

TEST(PuentePagina, ConElObjetoReal) {
    LauncherAPI api;
    // The same path as in use: the bridge handles the message and despachar checks the name and
    // arguments against the object.
    const Despachador despachador = [&](const std::string& op, const json& args) { return despachar(api, op, args); };
    VentanaGrabadora ventana;
    atender_mensaje_pagina(R"({"id":1,"op":"restaurar_archivos","args":[]})", despachador, ventana);
    atender_mensaje_pagina(R"({"id":2,"op":"calcular_hash_sha256","args":[42]})", despachador, ventana);
    atender_mensaje_pagina(R"({"id":3,"op":"operacion_inexistente","args":[]})", despachador, ventana);
    ASSERT_TRUE(ventana.esperar_scripts(3));

    const auto r = respuestas(ventana);
    EXPECT_EQ(r.at(1).valor, (json{{"success", true}, {"message", "¡Proceso finalizado con éxito!"}}));
    EXPECT_FALSE(r.at(2).exito);
    // The reason must name the parameter that was wrong, not just say that the call failed.
    EXPECT_NE(r.at(2).valor.get<std::string>().find("ruta_archivo"), std::string::npos) << r.at(2).valor;
    EXPECT_FALSE(r.at(3).exito);
    EXPECT_NE(r.at(3).valor.get<std::string>().find("operacion_inexistente"), std::string::npos) << r.at(3).valor;
}

}  // namespace
}  // namespace zenth
