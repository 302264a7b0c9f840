// The real window under a display (Xvfb in the test command): its script engine, its bridge and
// its marshalling to the UI thread. The UI thread is the test's main thread; the work of each test
// runs on a second thread, as the launcher's worker threads do.
#include <condition_variable>
#include <future>
#include <algorithm>
#include <thread>

#include <gtest/gtest.h>

#include "launcher/api/launcher_api.h"
#include "launcher/base/llamada_ui.h"
#include "launcher/platform/ventana_nativa.h"
#include "launcher/bridge/despacho.h"
#include "launcher/bridge/pagina.h"
#include "launcher/servidor_local.h"
#include "tests/support/carpeta_temporal.h"
#include "tests/support/consola_capturada.h"

namespace zenth {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using plataforma::OpcionesVentana;
using plataforma::VentanaNativa;
using pruebas::CarpetaTemporal;

// Outcome of one script run. A success fills json with the value as JSON text, so a JavaScript
// string keeps its quotes; a wait that runs out leaves json empty and puts a message in error.
struct Evaluado {
    std::optional<std::string> json;
    std::optional<std::string> error;
};

// Evaluates from the calling (non-UI) thread and waits, bounded, for the engine's answer.
Evaluado evaluar(VentanaNativa& ventana, const std::string& script) {
    // The promise is shared with the callback, so an answer that comes after the 20 s wait has
    // given up still finds a live promise instead of a dead stack variable.
    auto promesa = std::make_shared<std::promise<Evaluado>>();
    auto futuro = promesa->get_future();
    ventana.evaluar_con_resultado(script, [promesa](std::optional<std::string> j, std::optional<std::string> e) {
        promesa->set_value({std::move(j), std::move(e)});
    });
    if (futuro.wait_for(20s) != std::future_status::ready) return {std::nullopt, "sin respuesta del motor"};
    return futuro.get();
}

// Parses the result, and throws when there is none. Inside con_ventana that exception is caught on
// the worker thread and becomes a test failure carrying the engine's message.
json evaluar_json(VentanaNativa& ventana, const std::string& script) {
    const auto r = evaluar(ventana, script);
    if (!r.json) throw std::runtime_error("evaluation failed: " + r.error.value_or("?"));
    return json::parse(*r.json);
}

// Polls until the document is complete. The comparison includes the quotes because the value is
// JSON text; a failed or unanswered evaluation has no json, compares unequal and is tried again.
bool esperar_carga(VentanaNativa& ventana) {
    return pruebas::esperar_hasta([&] { return evaluar(ventana, "document.readyState").json == "\"complete\""; });
}

// Runs the window's loop on this thread while trabajo runs on another; the window is closed when
// trabajo ends, or after a bounded time whatever trabajo is doing.
void con_ventana(OpcionesVentana opciones, const std::function<void(VentanaNativa&)>& trabajo,
                 VentanaNativa** ventana_fuera = nullptr) {
    // The window is created on the calling thread, the same one that runs its loop below.
    auto ventana = std::make_unique<VentanaNativa>(std::move(opciones));
    std::mutex mutex;
    std::condition_variable cv;
    bool terminado = false;
    // An exception that left a std::thread would end the whole process, so it is turned into a
    // failure here. An ASSERT inside trabajo only returns from trabajo, so the window is closed on
    // that path too.
    std::thread hilo([&] {
        try {
            trabajo(*ventana);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
        {
            // The flag changes under the mutex so that the watchdog cannot check it, miss the
            // notification and then sleep for the full 90 s.
            std::lock_guard lock(mutex);
            terminado = true;
        }
        cv.notify_all();
        ventana->cerrar();
    });
    std::thread vigilante([&] {
        std::unique_lock lock(mutex);
        // With a predicate, wait_for returns false only when the 90 s have passed and terminado is
        // still false; a spurious wake-up just waits on.
        if (!cv.wait_for(lock, 90s, [&] { return terminado; })) {
            ADD_FAILURE() << "the window test ran out of time";
            ventana->cerrar();
        }
    });
    // Holds this thread until one of the two threads calls cerrar().
    ventana->ejecutar_bucle();
    // Both threads use the window and the locals above by reference, so they must end before the
    // function returns. This join waits for trabajo itself, which is why the waits inside trabajo
    // need their own time limits.
    hilo.join();
    vigilante.join();
    // Ownership passes to the caller as a raw pointer that it must delete. Without ventana_fuera
    // the unique_ptr destroys the closed window on this thread.
    if (ventana_fuera != nullptr) *ventana_fuera = ventana.release();
}

OpcionesVentana opciones_en(const std::string& direccion) {
    OpcionesVentana o;
    o.titulo = TITULO_VENTANA;
    o.direccion = direccion;
    o.ancho = ANCHO_VENTANA;
    o.alto = ALTO_VENTANA;
    return o;
}

TEST(Ventana, LosTextosHostilesLleganIntactosALaPagina) {
    // The 32 characters from 0x00 to 0x1F plus 0x7F, 33 in all. They are appended one by one
    // because a plain literal would be cut at its leading NUL when turned into a std::string.
    std::string controles;
    for (int c = 0; c < 0x20; ++c) controles += static_cast<char>(c);
    controles += '\x7f';
    struct Caso {
        std::string texto;
        std::string esperado;  // what the page must hold: the text, invalid bytes as U+FFFD
    };
    // The split literal in "a\xff" "b\xc3" is needed: a hex escape takes every hex digit that
    // follows, so b would join \xff. There, 0xFF and the unfinished lead byte 0xC3 each become one
    // U+FFFD. In \xed\xa0\x80 the second byte is out of range after 0xED, so all three bytes are
    // replaced one by one.
    const Caso casos[] = {
        {"", ""},
        {R"(comillas "dobles" y 'simples' y `tildes`)", R"(comillas "dobles" y 'simples' y `tildes`)"},
        {R"(barra \ invertida \\ y \u0041 y \n literales)", R"(barra \ invertida \\ y \u0041 y \n literales)"},
        {controles, controles},
        {"separadores\u2028de\u2029línea", "separadores\u2028de\u2029línea"},
        {"emoji 🎮😀 y ñandú — Modificación Detectada ¡éxito!", "emoji 🎮😀 y ñandú — Modificación Detectada ¡éxito!"},
        {"</script><script>alert(1)</script><!--", "</script><script>alert(1)</script><!--"},
        {"${plantilla} ); alert(1); (", "${plantilla} ); alert(1); ("},
        {"C:\\Juegos\\GTA San Andreas\\samp.exe", "C:\\Juegos\\GTA San Andreas\\samp.exe"},
        {"a\xff" "b\xc3", "a\uFFFD" "b\uFFFD"},
        {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate is not UTF-8
    };
    con_ventana(opciones_en("about:blank"), [&](VentanaNativa& ventana) {
        ASSERT_TRUE(esperar_carga(ventana));
        // The rest parameter keeps every argument, so the check below also sees a wrong count or
        // order, not just a wrong text.
        ASSERT_FALSE(evaluar(ventana, "window.recoger = (...a) => { window.recogido = a; };").error);
        for (const auto& c : casos) {
            SCOPED_TRACE(testing::PrintToString(c.texto));
            // The way every page call is written: a global function, texts as literals, numbers.
            const auto llamada = evaluar(ventana, script_llamada("recoger", {c.texto, std::int64_t{-7}}));
            ASSERT_FALSE(llamada.error) << *llamada.error;
            // Comparing the whole array shows that the text stayed inside its literal and that -7
            // arrived as a number, not as a string.
            EXPECT_EQ(evaluar_json(ventana, "window.recogido"), json::array({c.esperado, -7}));
        }
    });
}

TEST(Ventana, AbreConLasOpcionesDadasEInformaDeLosErroresDelScript) {
    CarpetaTemporal base;
    base.escribir("UI/index.html", "<!DOCTYPE html><title>otra</title><p>hola</p>");
    ServidorLocal servidor(base.ruta());
    // Port 0 lets the system choose a free port, so the address can be built only after enlazar
    // has succeeded, which it reports with a false value.
    ASSERT_FALSE(servidor.enlazar(0));
    std::thread hilo_servidor([&] { servidor.servir(); });
    const std::string direccion = "http://127.0.0.1:" + std::to_string(servidor.puerto()) + "/UI/index.html";

    // Receives the closed window, so that calls made after its loop has ended can be tried on a
    // live object.
    VentanaNativa* cerrada = nullptr;
    con_ventana(
        opciones_en(direccion),
        [&](VentanaNativa& ventana) {
            ASSERT_TRUE(esperar_carga(ventana));
            const auto error = evaluar(ventana, "throw new Error('explota el guion')");
            ASSERT_TRUE(error.error);
            EXPECT_NE(error.error->find("explota el guion"), std::string::npos) << *error.error;

            std::promise<std::optional<std::string>> sin_error;
            ventana.evaluar_script("document.body.dataset.visto = '1';",
                                   [&](std::optional<std::string> e) { sin_error.set_value(e); });
            // Taking the future after the script was sent loses nothing: if the callback has
            // already run, its value is kept in the promise's shared state.
            auto f = sin_error.get_future();
            ASSERT_EQ(f.wait_for(20s), std::future_status::ready);
            EXPECT_EQ(f.get(), std::nullopt);
        },
        &cerrada);
    std::unique_ptr<VentanaNativa> ventana(cerrada);

    // Once the window is gone, scripts from any thread are dropped and the caller hears so.
    std::promise<std::optional<std::string>> tarde;
    std::thread([&] {
        ventana->evaluar_script("1", [&](std::optional<std::string> e) { tarde.set_value(e); });
    }).join();
    // No loop is running any more, so this answer has to arrive without the UI thread handling
    // anything.
    auto f = tarde.get_future();
    ASSERT_EQ(f.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(f.get().has_value());
    // There is nothing to compare here: the check is that calling a page function through a closed
    // window neither throws nor crashes.
    LauncherAPI api(ventana.get());
    api.llamar_funcion_ui("mostrarResultadosExitosos");  // swallowed

    // The server must be stopped before the join, since its thread stays in servir() until then.
    servidor.detener();
    hilo_servidor.join();
}

TEST(Ventana, TituloTamanoYDireccion) {
    CarpetaTemporal base;
    base.escribir("UI/index.html", "<!DOCTYPE html><title>titulo de la pagina</title><p>hola</p>");
    ServidorLocal servidor(base.ruta());
    ASSERT_FALSE(servidor.enlazar(0));
    std::thread hilo_servidor([&] { servidor.servir(); });
    const std::string direccion = "http://127.0.0.1:" + std::to_string(servidor.puerto()) + "/UI/index.html";

    auto ventana = std::make_unique<VentanaNativa>(opciones_en(direccion));
    // The state is read straight after construction, without running the loop. The expected values
    // are written out instead of using the constants, so a change to a constant shows up here.
    const auto e = ventana->estado();
    EXPECT_EQ(e.titulo, "Zenth Roleplay - Launcher Oficial V.1.0.1");
    EXPECT_EQ(e.direccion, direccion);
    EXPECT_EQ(e.ancho, 1024);
    EXPECT_EQ(e.alto, 680);
    EXPECT_TRUE(e.redimensionable);
    EXPECT_TRUE(e.maximizada_pedida);
    ventana.reset();
    servidor.detener();
    hilo_servidor.join();
}

// The bridge end to end inside one process: the injected script, the message channel, worker
// threads and the answers, with a page served by the real local server.
class PuenteEnVentana : public ::testing::Test {
protected:
    void SetUp() override {
        // The fixture and the test body run on the same thread, which is also the one where
        // con_ventana runs the loop; the test later compares the calls' threads with this id.
        ui_hilo = std::this_thread::get_id();
        servidor = std::make_unique<ServidorLocal>(base.ruta());
        ASSERT_FALSE(servidor->enlazar(0));
        hilo_servidor = std::thread([this] { servidor->servir(); });
        direccion = "http://127.0.0.1:" + std::to_string(servidor->puerto()) + "/UI/index.html";
    }
    void TearDown() override {
        servidor->detener();
        hilo_servidor.join();
    }

    // Only the four listed operations are announced to the page, while the allowed origin is left
    // to each test: the page's own, or a foreign one.
    OpcionesVentana opciones(const std::string& origen_permitido) {
        auto o = opciones_en(direccion);
        o.script_inicial =
            script_puente({"eco", "lenta", "rapida", "falla"}, VentanaNativa::expresion_envio(CANAL_PUENTE));
        o.canal = CANAL_PUENTE;
        o.origen_permitido = origen_permitido;
        o.al_mensaje = [this](plataforma::Ventana& v, const std::string& m) {
            atender_mensaje_pagina(m, despachador, v);
        };
        return o;
    }

    std::thread::id ui_hilo;
    CarpetaTemporal base;
    std::unique_ptr<ServidorLocal> servidor;
    std::thread hilo_servidor;
    std::string direccion;

    // Guards hilos, which calls on different threads append to.
    std::mutex mutex;
    std::vector<std::thread::id> hilos;  // the thread of each call that reached the launcher
    std::promise<void> rapida_empezo;
    // Must stay below rapida_empezo, because members are initialised in the order they are
    // declared.
    std::shared_future<void> rapida = rapida_empezo.get_future().share();
    Despachador despachador = [this](const std::string& op, const json& args) -> json {
        {
            std::lock_guard lock(mutex);
            hilos.push_back(std::this_thread::get_id());
        }
        if (op == "eco") return args;
        if (op == "rapida") {
            // A promise can be set only once, so a test may call rapida a single time; a second
            // call would throw.
            rapida_empezo.set_value();
            return "rapida";
        }
        // The page calls lenta before rapida, and lenta gives true only if rapida starts while it
        // waits. Calls handled one after another would leave it waiting 10 s and answering false.
        if (op == "lenta") return rapida.wait_for(10s) == std::future_status::ready;
        if (op == "falla") throw std::runtime_error("sin disco");
        throw ErrorPuente("Operación desconocida: " + op);
    };
};

// The script sits in the head, so temprano tells whether the bridge existed before the page's own
// code ran. The await entry checks that launcher is not taken for a promise: awaiting an object
// looks up its then, which the bridge must not offer as an operation.
constexpr const char* PAGINA_PUENTE = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><script>
  window.temprano = typeof window.launcher === 'object' && typeof window.launcher.eco === 'function';
  window.claves = Object.keys(window.launcher || {});
  window.resultados = {};
  const anotar = (nombre, p) => p.then(
    v => { window.resultados[nombre] = { ok: true, valor: v }; },
    e => { window.resultados[nombre] = { ok: false, error: e instanceof Error ? e.message : 'no es Error' }; });
  anotar('eco', window.launcher.eco('hola', 'ñ\u2028😀', 3, null, { a: [1] }));
  anotar('defecto', window.launcher.eco());
  anotar('indefinido', window.launcher.eco('x', undefined));
  anotar('lenta', window.launcher.lenta());
  anotar('rapida', window.launcher.rapida());
  anotar('falla', window.launcher.falla());
  anotar('desconocida', window.launcher.no_existe(1));
  anotar('privada', window.launcher._proceso_escaneo_segundo_plano('a'));
  anotar('await', (async () => (await window.launcher) === window.launcher)());
</script></head><body>puente</body></html>)";

TEST_F(PuenteEnVentana, LaPaginaLlamaYRecibeResultadosYRechazos) {
    base.escribir("UI/index.html", PAGINA_PUENTE);
    con_ventana(opciones(origen_url(direccion)), [&](VentanaNativa& ventana) {
        ASSERT_TRUE(esperar_carga(ventana));
        json r;
        // Nine entries are expected, one per anotar call, and r keeps the last reading for the
        // comparisons below.
        ASSERT_TRUE(pruebas::esperar_hasta([&] {
            r = evaluar_json(ventana, "window.resultados");
            return r.size() == 9;
        })) << r.dump();
        EXPECT_EQ(evaluar_json(ventana, "window.temprano"), true);
        EXPECT_EQ(evaluar_json(ventana, "window.claves"), json::array({"eco", "lenta", "rapida", "falla"}));

        // An argument of undefined at the end is dropped, giving just ["x"]. An ordinary exception
        // comes back with the operation's name in front, "falla: sin disco", while an ErrorPuente
        // text arrives as it is.
        const json esperado = {
            {"eco", {{"ok", true}, {"valor", json::array({"hola", "ñ\u2028😀", 3, nullptr, {{"a", {1}}}})}}},
            {"defecto", {{"ok", true}, {"valor", json::array()}}},
            {"indefinido", {{"ok", true}, {"valor", json::array({"x"})}}},
            {"lenta", {{"ok", true}, {"valor", true}}},
            {"rapida", {{"ok", true}, {"valor", "rapida"}}},
            {"falla", {{"ok", false}, {"error", "falla: sin disco"}}},
            {"desconocida", {{"ok", false}, {"error", "Operación desconocida: no_existe"}}},
            {"privada",
             {{"ok", false},
              {"error", "_proceso_escaneo_segundo_plano: las operaciones internas (con guion bajo) no se pueden "
                        "llamar desde la página"}}},
            {"await", {{"ok", true}, {"valor", true}}},
        };
        for (auto it = esperado.begin(); it != esperado.end(); ++it) EXPECT_EQ(r[it.key()], it.value()) << it.key();
    });
    std::lock_guard lock(mutex);
    // Nine results less two: the private call is refused before the dispatcher, and the await
    // entry calls no operation. That leaves three eco calls, lenta, rapida, falla and no_existe.
    EXPECT_EQ(hilos.size(), 7u);  // every call but the private one
    EXPECT_EQ(std::count(hilos.begin(), hilos.end(), ui_hilo), 0);
}

TEST_F(PuenteEnVentana, UnaPaginaDeOtroOrigenNoLlegaAlLauncher) {
    base.escribir("UI/index.html", R"(<!DOCTYPE html><script>
      window.launcher.eco('x').then(() => { window.llego = true; });
    </script>)");
    // This origin differs from the page's only in its port, which is enough to make it another
    // origin.
    con_ventana(opciones("http://127.0.0.1:1"), [&](VentanaNativa& ventana) {
        ASSERT_TRUE(esperar_carga(ventana));
        // The page's call is dropped: give it ample time to arrive if it were going to.
        std::this_thread::sleep_for(500ms);
        // Comparing with true yields a real boolean even when llego was never set.
        EXPECT_EQ(evaluar_json(ventana, "window.llego === true"), false);
    });
    std::lock_guard lock(mutex);
    // The stronger check: not only did the page get no answer, the dispatcher was never reached.
    EXPECT_TRUE(hilos.empty());
}

}  // namespace
}  // namespace zenth
