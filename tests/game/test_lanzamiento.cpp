// The game launch against the reference community service, a real game folder whose samp.exe is
// the fake game, and the registry's stand-in file in the base folder.
#include <gtest/gtest.h>

#include <cerrno>

#include <sys/wait.h>

#include "launcher/anticheat/politica.h"
#include "launcher/audio/musica.h"
#include "launcher/api/launcher_api.h"
#include "launcher/settings/configuracion.h"
#include "tests/support/carpeta_temporal.h"
#include "tests/support/consola_capturada.h"
#include "tests/support/juego_falso.h"
#include "tests/support/musica_sonando.h"
#include "tests/support/servicio_prueba.h"
#include "tests/support/ventana_grabadora.h"

namespace zenth {
namespace {

namespace fs = std::filesystem;
using pruebas::CarpetaTemporal;
using pruebas::LlamadaUI;

// These texts are compared whole with what the launcher returns and shows, so a change of wording
// there has to be made here too.
constexpr const char* MENSAJE_SIN_ESCANEO = "El juego no ha pasado los controles de seguridad y no puede iniciarse.";
constexpr const char* MENSAJE_CONEXION = "Error de conexión con el servidor web del proyecto.";

// The page call expected for a refused launch: function name, then title, an empty second argument
// and the reason.
LlamadaUI acceso_denegado(const std::string& mensaje) {
    return {"mostrarArchivoBaneado", json::array({"Acceso Denegado", "", mensaje})};
}

// The record lanzar_juego returns, for success and failure alike.
json registro(bool success, const std::string& message) { return {{"success", success}, {"message", message}}; }

// One launcher at its base folder, a game folder whose samp.exe is the fake game, and the reference
// service that knows Ana and Bea. A scan has passed. The destructor ends every client launched
// (by the pid it recorded: launched clients belong to init, not to this test) and waits for the
// monitors to end.
class Escena {
public:
    // The working directory changes before the launcher is built, because the launcher keeps its
    // settings and the registry file in the current folder.
    Escena() {
        anterior_ = fs::current_path();
        fs::current_path(base.ruta());

        cliente = pruebas::instalar_juego_falso(juego.ruta(), "samp.exe");
        juego.escribir("gta_sa.exe", "juego");
        // The decoy the monitor looks for in the game folder. Without it the first cycle would
        // close the game.
        juego.escribir("zenth_token.bin", "senuelo");
        web->registrar_jugador("Ana");
        web->registrar_jugador("Bea");
        // The first text answers a known player, the second an unknown one such as Zoe.
        web->establecer_mensajes_verificacion("Bienvenido", "No estás registrado en el servidor.");

        auto opciones = web.opciones();
        // Short cycles keep the tests quick: with a re-verification every third cycle, the first
        // one comes about 60 ms after the monitor starts.
        opciones.periodo_monitor = std::chrono::milliseconds(20);
        opciones.ciclos_por_reverificacion = 3;
        opciones.timeout_verificacion = std::chrono::milliseconds(3000);
        opciones.timeout_whitelist = std::chrono::milliseconds(3000);
        api = std::make_unique<LauncherAPI>(&ventana, opciones);
        api->player_name.escribir("Ana");
        api->gta_folder_path.escribir(juego.ruta().string());
        // Set by hand so that a launch test needs no scan.
        api->escaneo_exitoso = true;
    }

    // The order matters: the flag drops, the clients end, and the monitors are waited for while
    // api and ventana still exist, since members are destroyed after this body. The working
    // directory is put back last, before the base folder goes, and with an error code so that
    // nothing is thrown from a destructor.
    ~Escena() {
        api->monitoreando = false;
        // EXPECT rather than ASSERT: one client that does not end must not keep the rest from
        // being cleaned up.
        for (const auto& r : clientes()) EXPECT_TRUE(pruebas::terminar_por_pid(r.pid)) << r.pid;
        EXPECT_TRUE(pruebas::esperar_hasta([&] { return api->monitores_en_curso() == 0; }));
        std::error_code ec;
        fs::current_path(anterior_, ec);
    }

    std::vector<pruebas::RegistroJuegoFalso> clientes() const { return pruebas::registros_juego_falso(cliente); }

    // Returns nullopt when the file does not exist, which tells a launch that never reached the
    // registry from one that wrote to it.
    std::optional<json> registro_hkcu() const {
        std::error_code ec;
        if (!fs::exists(base / "registro-hkcu.json", ec)) return std::nullopt;
        return json::parse(pruebas::leer_archivo(base / "registro-hkcu.json"));
    }

    // The names sent to the verification service, in order, from the launch, the scan and the
    // monitor alike. A request without the field gives "?", so it shows up in a comparison instead
    // of vanishing.
    std::vector<std::string> nombres_verificados() {
        std::vector<std::string> r;
        for (const auto& p : web->peticiones_a("/api/verificar.php"))
            r.push_back(p.campo_formulario("nombre").value_or("?"));
        return r;
    }

    CarpetaTemporal base;
    CarpetaTemporal juego;
    fs::path cliente;
    pruebas::ServicioPrueba web;
    pruebas::VentanaGrabadora ventana;
    pruebas::ConsolaCapturada consola;
    // Declared after ventana and web so that it is destroyed before them; it holds a pointer to
    // the window.
    std::unique_ptr<LauncherAPI> api;

private:
    fs::path anterior_;
};

// The whole registry file as it stands when the player's name is its one value.
json con_nombre(const std::string& nombre) { return {{"Software\\SAMP", {{"PlayerName", nombre}}}}; }

using pruebas::MusicaSonando;

class LanzamientoConJuego : public pruebas::PruebaConJuego {};

// Each case breaks one thing, and what is left behind shows how far the launch got. Without a
// scan, not even the name is stored: Ana stays although Bea was asked for. Zoe is stored and then
// refused, so storing comes before verifying. With samp.exe gone, Bea has been verified and
// written to the registry before the client is missed.
TEST_F(LanzamientoConJuego, LosRechazosNoArrancanNada) {
    struct Caso {
        const char* nombre;
        std::function<void(Escena&)> preparar;
        std::string argumento;
        // A function, not a value, because one message holds the path of a game folder that does
        // not exist until the scene is built.
        std::function<json(const Escena&)> resultado;
        std::vector<LlamadaUI> llamadas;
        std::vector<std::string> verificados;  // names sent to the service, in order
        std::optional<json> registro_hkcu;
        std::string nombre_final;
    } casos[] = {
        {"no passed scan", [](auto& e) { e.api->escaneo_exitoso = false; }, "  Bea  ",
         [](auto&) { return registro(false, "Juego no verificado."); }, {acceso_denegado(MENSAJE_SIN_ESCANEO)}, {},
         std::nullopt, "Ana"},
        {"player not registered", [](auto&) {}, "Zoe",
         [](auto&) { return registro(false, "No estás registrado en el servidor."); },
         {acceso_denegado("No estás registrado en el servidor.")}, {"Zoe"}, std::nullopt, "Zoe"},
        {"service unreachable", [](auto& e) { e.web->detener(); }, "",
         [](auto&) { return registro(false, MENSAJE_CONEXION); }, {acceso_denegado(MENSAJE_CONEXION)}, {},
         std::nullopt, "Ana"},
        {"samp.exe gone after the scan", [](auto& e) { fs::remove(e.cliente); }, "  Bea ",
         [](auto& e) { return registro(false, "No se encontró samp.exe en " + (e.juego / "samp.exe").string()); },
         {}, {"Bea"}, con_nombre("Bea"), "Bea"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        MusicaSonando musica;
        Escena e;
        c.preparar(e);
        EXPECT_EQ(e.api->lanzar_juego(c.argumento), c.resultado(e));
        // Compares the full list, so an extra call fails too. A missing samp.exe makes no page
        // call: the returned record alone reports it.
        EXPECT_EQ(e.ventana.llamadas(), c.llamadas);
        EXPECT_EQ(e.nombres_verificados(), c.verificados);
        EXPECT_EQ(e.registro_hkcu(), c.registro_hkcu);
        EXPECT_EQ(e.api->player_name.leer(), c.nombre_final);
        EXPECT_FALSE(e.api->monitoreando);
        EXPECT_EQ(e.api->monitores_en_curso(), 0);
        EXPECT_TRUE(e.clientes().empty());
        // clientes() reads the records that started clients leave; this looks at live processes,
        // so it can also catch one that has left no record.
        EXPECT_TRUE(pruebas::procesos_de_juego_vivos().empty());
        EXPECT_FALSE(MusicaSonando::pausada()) << "music untouched";
    }
}

TEST_F(LanzamientoConJuego, ArrancaElClienteRecargaLaPaginaYVigila) {
    struct Caso {
        const char* nombre;
        std::string argumento;
        std::string nombre_final;
        bool silenciada;
    } casos[] = {
        {"no name: the stored one", "", "Ana", false},
        {"blank name: the stored one", " \t ", "Ana", false},
        {"padded name: stored trimmed", "  Bea  ", "Bea", false},
        {"music muted by hand: untouched", "", "Ana", true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        MusicaSonando musica;
        Escena e;
        // The flag now says muted while the music sounds. A launch that paused without looking at
        // the flag would be seen at the pausada() check below.
        if (c.silenciada) {
            ASSERT_EQ(e.api->toggle_musica(), json({{"success", true}}));
            audio::reanudar_musica_nativa();  // not what a mute leaves, but shows the launch leaves it
        }
        // Another program's registry values stay.
        e.base.escribir("registro-hkcu.json", R"({"Software\\Otro": {"Valor": 1}, "Software\\SAMP": {"gamma": "1"}})");

        EXPECT_EQ(e.api->lanzar_juego(c.argumento), registro(true, "Juego iniciado correctamente"));
        EXPECT_EQ(e.api->player_name.leer(), c.nombre_final);
        // Read back from disk with the launcher's own parser, so the name is shown to be saved and
        // not just held in memory.
        const auto guardada = configuracion::analizar_configuracion(pruebas::leer_archivo(e.base / "launcher-config.json"));
        ASSERT_TRUE(guardada.has_value());
        EXPECT_EQ(guardada->player_name, c.nombre_final);
        EXPECT_EQ(e.nombres_verificados(), std::vector<std::string>{c.nombre_final});
        // The launch adds PlayerName beside gamma and leaves the other program's key as it was.
        EXPECT_EQ(e.registro_hkcu(), (json{{"Software\\Otro", {{"Valor", 1}}},
                                           {"Software\\SAMP", {{"gamma", "1"}, {"PlayerName", c.nombre_final}}}}));
        EXPECT_TRUE(e.consola.contiene("[LAUNCHER] Lanzando juego hacia 127.0.0.1:7777"));
        EXPECT_EQ(e.ventana.scripts(), std::vector<std::string>{"location.reload()"});
        EXPECT_TRUE(e.api->monitoreando);
        EXPECT_TRUE(pruebas::esperar_hasta([&] { return e.api->monitores_en_curso() == 1; }));
        EXPECT_EQ(MusicaSonando::pausada(), !c.silenciada);
        EXPECT_EQ(audio::_musica_activa, !c.silenciada) << "the launch changes no music flag";

        // The client really runs: one argument, the launcher's working directory.
        std::vector<pruebas::RegistroJuegoFalso> clientes;
        // The client leaves its record some time after the launch returns. The lambda stores each
        // reading before testing its size, so clientes is filled once the wait succeeds.
        ASSERT_TRUE(pruebas::esperar_hasta([&] { return (clientes = e.clientes()).size() == 1; }));
        EXPECT_EQ(clientes[0].argv, (std::vector<std::string>{e.cliente.string(), "127.0.0.1:7777"}));
        // Canonical, because a process reports its working directory with links resolved.
        EXPECT_EQ(fs::path(clientes[0].cwd), fs::canonical(e.base.ruta()));
        EXPECT_TRUE(pruebas::proceso_vivo(clientes[0].pid));
        // Nothing to reap: the client is not the launcher's child.
        int estado;
        errno = 0;
        // With no children at all waitpid gives -1 and ECHILD; a running child would give 0. errno
        // is cleared first so that an old value cannot pass the check.
        EXPECT_EQ(waitpid(-1, &estado, WNOHANG), -1);
        EXPECT_EQ(errno, ECHILD);
        // The monitor watches it: no finding in a clean folder.
        ASSERT_TRUE(pruebas::esperar_hasta([&] { return e.nombres_verificados().size() >= 2; }));
        // The second verification came from the monitor, so its early cycles have run, and the
        // reload is still the one script the page received.
        EXPECT_EQ(e.ventana.scripts(), std::vector<std::string>{"location.reload()"});
    }
}

// A decoy name that is a link to nothing: the scan must leave a decoy that the monitor finds, or
// the first cycle would close the honest player's game.
TEST_F(LanzamientoConJuego, UnSenueloQueEsUnEnlaceRotoNoCierraElJuegoTrasUnEscaneoSuperado) {
    Escena e;
    // Cleared so that the launch below depends on the scan really passing.
    e.api->escaneo_exitoso = false;
    fs::remove(e.juego / "zenth_token.bin");
    // The name is taken in the folder, yet a test for existence follows the link and finds
    // nothing.
    fs::create_symlink(e.juego / "borrado hace tiempo.bin", e.juego / "zenth_token.bin");
    // The hash is worked out from the file itself, so the whitelist accepts this folder's
    // gta_sa.exe.
    e.web->establecer_whitelist(json::array(
        {{{"file_name", "gta_sa.exe"}, {"file_hash", *anticheat::calcular_hash_sha256(e.juego / "gta_sa.exe")}}}));

    // The scan runs in the background, so its result is read once none is in progress.
    ASSERT_TRUE(e.api->iniciar_escaneo_gta(e.juego.ruta().string(), "Ana"));
    ASSERT_TRUE(pruebas::esperar_hasta([&] { return e.api->escaneos_en_curso() == 0; }));
    ASSERT_FALSE(e.ventana.llamadas().empty());
    ASSERT_EQ(e.ventana.llamadas().back(), (LlamadaUI{"mostrarResultadosExitosos", json::array()}));
    ASSERT_TRUE(e.api->escaneo_exitoso);
    // The baseline for the wait below: with n verifications here, the launch makes n + 1 and the
    // monitor's first re-verification n + 2.
    const size_t verificaciones_escaneo = e.nombres_verificados().size();

    // Forgets the scan's calls, so that the scripts checked below come from the launch and its
    // monitor.
    e.ventana.limpiar();
    ASSERT_EQ(e.api->lanzar_juego(), registro(true, "Juego iniciado correctamente"));
    std::vector<pruebas::RegistroJuegoFalso> clientes;
    ASSERT_TRUE(pruebas::esperar_hasta([&] { return (clientes = e.clientes()).size() == 1; }));
    // The launch verifies once, then every third cycle re-verifies before its folder tests: the
    // monitor's first re-verification means cycles 1 and 2 found nothing.
    ASSERT_TRUE(pruebas::esperar_hasta([&] { return e.nombres_verificados().size() >= verificaciones_escaneo + 2; }));
    EXPECT_EQ(e.ventana.scripts(), std::vector<std::string>{"location.reload()"}) << "no forced close";
    EXPECT_TRUE(e.api->monitoreando);
    EXPECT_TRUE(pruebas::proceso_vivo(clientes[0].pid));
}

// A launch while another game runs is neither refused nor merged with it: each one adds a client,
// a monitor and a reload.
TEST_F(LanzamientoConJuego, UnSegundoLanzamientoArrancaOtroClienteYOtroMonitor) {
    Escena e;
    ASSERT_EQ(e.api->lanzar_juego(), registro(true, "Juego iniciado correctamente"));
    ASSERT_EQ(e.api->lanzar_juego(), registro(true, "Juego iniciado correctamente"));
    EXPECT_TRUE(pruebas::esperar_hasta([&] { return e.api->monitores_en_curso() == 2; }));
    std::vector<pruebas::RegistroJuegoFalso> clientes;
    ASSERT_TRUE(pruebas::esperar_hasta([&] { return (clientes = e.clientes()).size() == 2; }));
    EXPECT_NE(clientes[0].pid, clientes[1].pid);
    for (const auto& c : clientes) EXPECT_TRUE(pruebas::proceso_vivo(c.pid));
    EXPECT_EQ(e.ventana.scripts(), (std::vector<std::string>{"location.reload()", "location.reload()"}));
}

TEST_F(LanzamientoConJuego, LaRecargaFallidaSeImprimeYElLanzamientoSigue) {
    Escena e;
    e.ventana.fallar_con("la vista no existe");
    EXPECT_EQ(e.api->lanzar_juego(), registro(true, "Juego iniciado correctamente"));
    // The window's own error text is carried into the printed line.
    EXPECT_TRUE(e.consola.contiene("[UI ERROR] No se pudo reiniciar la interfaz: la vista no existe"));
    EXPECT_TRUE(e.api->monitoreando);
    EXPECT_TRUE(pruebas::esperar_hasta([&] { return e.clientes().size() == 1; }));
}

TEST_F(LanzamientoConJuego, UnClienteQueNoArrancaEsUnRegistroDeFallo) {
    MusicaSonando musica;
    Escena e;
    // samp.exe exists but cannot be executed.
    fs::remove(e.cliente);
    // A newly written file has no execute permission, so the start fails with EACCES. The old file
    // is removed first because one rewritten in place would keep its mode.
    e.juego.escribir("samp.exe", "no es un programa");

    const auto r = e.api->lanzar_juego();
    EXPECT_EQ(r["success"], false);
    EXPECT_NE(r["message"].get<std::string>().find("Permission denied"), std::string::npos) << r.dump();
    EXPECT_TRUE(e.ventana.scripts().empty()) << "no reload";
    EXPECT_FALSE(e.api->monitoreando);
    EXPECT_EQ(e.api->monitores_en_curso(), 0);
    // The registry write and the music pause come before the start, so they remain after it fails;
    // the reload, the flag and the monitor come after it and never happen.
    EXPECT_EQ(e.registro_hkcu(), con_nombre("Ana")) << "done before it stays done";
    EXPECT_TRUE(MusicaSonando::pausada());
}

}  // namespace
}  // namespace zenth
