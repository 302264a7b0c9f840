// The in-game monitor against real game processes (the fake game under the game's names), a real
// game folder and the reference community service, with a short cycle period.
#include <gtest/gtest.h>

#include <thread>

#include "launcher/anticheat/monitor.h"
#include "launcher/audio/musica.h"
#include "launcher/api/launcher_api.h"
#include "launcher/platform/prioridad_hilo.h"
#include "tests/support/carpeta_temporal.h"
#include "tests/support/consola_capturada.h"
#include "tests/support/juego_falso.h"
#include "tests/support/musica_sonando.h"
#include "tests/support/servicio_prueba.h"
#include "tools/servicio_referencia/cripto.h"
#include "tests/support/ventana_grabadora.h"

namespace zenth {
namespace {

namespace fs = std::filesystem;
using pruebas::CarpetaTemporal;
using pruebas::JuegoFalso;
using pruebas::LlamadaUI;

constexpr const char* MENSAJE_CONEXION = "Error de conexión con el servidor web del proyecto.";

LlamadaUI cierre(const std::string& mensaje) {
    return {"mostrarArchivoBaneado", json::array({"Anti-Cheat Activo", "", mensaje})};
}

json fila(const std::string& nombre, const std::string& contenido) {
    return {{"file_name", nombre}, {"file_hash", referencia::sha256_hex(contenido)}};
}

using pruebas::MusicaSonando;

// --- the whitelist a monitor keeps --------------------------------------------------------------

TEST(WhitelistMonitor, SinDatosUtilesQuedaVaciaYLasFilasRotasSeAvisan) {
    struct Caso {
        std::optional<json> datos;
        bool aviso;
    } casos[] = {
        {std::nullopt, false},
        {json::array(), false},
        {json(false), false},
        {json::object(), false},
        {json::array({{{"file_name", 5}, {"file_hash", "ab"}}}), true},
        {json::array({{{"file_name", "a.dll"}}}), true},
        {json("texto"), true},
    };
    for (const auto& c : casos) {
        pruebas::ConsolaCapturada consola;
        EXPECT_TRUE(anticheat::whitelist_del_monitor(c.datos).empty()) << (c.datos ? c.datos->dump() : "nullopt");
        const auto lineas = consola.lineas();
        ASSERT_EQ(lineas.size(), c.aviso ? 1u : 0u);
        if (c.aviso) {
            EXPECT_EQ(lineas[0].rfind("[ERROR] ", 0), 0u) << lineas[0];
        }
    }
    const auto mapa = anticheat::whitelist_del_monitor(json::array({fila("Data\\GTA.dat", "x")}));
    ASSERT_EQ(mapa.size(), 1u);
    EXPECT_NE(mapa.buscar("data/gta.dat"), nullptr);
}

// --- the monitor loop ---------------------------------------------------------------------------

// One game session: the launcher object (working directory a temp base folder), a game folder
// that passes the monitor's tests, the reference service that lists its whitelisted files, and,
// once started, the game running (samp.exe and gta_sa.exe in the game folder and a GTA_SA.EXE
// elsewhere) with the monitor on a thread of the test. The destructor ends all of it.
// --- the thread of the folder tests ----------------------------------------------------------

// The monitor's folder tests run on one thread of their own, at background priority for the
// processor and the disk as the system itself reports it for that thread, and find what they find
// there; the monitor's own thread keeps its priority.
TEST(MonitorEnSegundoPlano, LasPruebasDeCarpetaCorrenEnUnHiloDeFondo) {
    CarpetaTemporal t;
    t.escribir("zenth_token.bin", "x");
    t.escribir("data/a.dat", "abc");
    anticheat::MapaWhitelist mapa;
    mapa.insertar("data/a.dat", referencia::sha256_hex("abc"));
    mapa.insertar("data/b.dat", referencia::sha256_hex("falta"));

    const auto propia_antes = plataforma::prioridad_del_hilo();
    std::optional<plataforma::PrioridadHilo> en_el_hilo;
    std::thread::id hilo;
    const auto hallazgo = anticheat::inspeccionar_carpeta_en_partida(t.ruta(), mapa, [&] {
        en_el_hilo = plataforma::prioridad_del_hilo();
        hilo = std::this_thread::get_id();
    });
    EXPECT_EQ(hallazgo, "Archivo esencial eliminado durante la partida: data/b.dat");
    ASSERT_TRUE(en_el_hilo);
    EXPECT_NE(hilo, std::this_thread::get_id());
    const auto propia = plataforma::prioridad_del_hilo();
    EXPECT_EQ(propia.procesador_de_fondo, propia_antes.procesador_de_fondo);
    EXPECT_EQ(propia.disco_de_fondo, propia_antes.disco_de_fondo);
    EXPECT_FALSE(propia.disco_de_fondo);

    EXPECT_TRUE(en_el_hilo->procesador_de_fondo);
    if (en_el_hilo->sin_modo_de_fondo)
        GTEST_SKIP() << "this system has no background mode for threads (Wine refuses THREAD_MODE_BACKGROUND_BEGIN "
                        "as an invalid value): only the processor's priority could be lowered";
    EXPECT_TRUE(en_el_hilo->disco_de_fondo);
}

class Partida {
public:
    Partida() {
        anterior_ = fs::current_path();
        fs::current_path(base_.ruta());  // the settings file lands here

        juego_.escribir("zenth_token.bin", "senuelo");
        juego_.escribir("Data/GTA.dat", "datos del juego");
        juego_.escribir("samp.dll", "cliente");
        juego_.escribir("models/grande.img", "modelos");
        juego_.escribir("modloader/coche/coche.dff", "modelo permitido");
        juego_.escribir("gta_sa.set", "ajustes");
        web->registrar_jugador("Ana");
        web->establecer_whitelist(json::array({
            fila("Data\\GTA.dat", "datos del juego"),
            fila("samp.dll", "cliente"),
            fila("models/grande.img", "modelos"),
        }));

        opciones = web.opciones();
        opciones.periodo_monitor = std::chrono::milliseconds(20);
        opciones.ciclos_por_reverificacion = 3;
        opciones.timeout_verificacion = std::chrono::milliseconds(3000);
        opciones.timeout_whitelist = std::chrono::milliseconds(3000);
    }

    ~Partida() {
        if (api) {
            api->monitoreando = false;
            juegos.clear();  // killed and reaped: a monitor still running ends at its next cycle
            EXPECT_TRUE(esperar_fin_monitor());
            if (hilo_.joinable()) hilo_.join();
            EXPECT_EQ(api->monitores_en_curso(), 0);
        }
        std::error_code ec;
        fs::current_path(anterior_, ec);
    }

    // `carpeta`: the game folder the launcher holds; the temp game folder when not given.
    void iniciar_monitor(bool silenciada = false, std::optional<std::string> carpeta = std::nullopt) {
        api = std::make_unique<LauncherAPI>(&ventana, opciones);
        api->player_name.escribir("Ana");
        api->gta_folder_path.escribir(carpeta.value_or(juego_.ruta().string()));
        api->musica_silenciada_manualmente = silenciada;
        juegos.push_back(std::make_unique<JuegoFalso>(pruebas::instalar_juego_falso(juego_.ruta(), "samp.exe")));
        juegos.push_back(std::make_unique<JuegoFalso>(pruebas::instalar_juego_falso(juego_.ruta(), "gta_sa.exe")));
        juegos.push_back(std::make_unique<JuegoFalso>(pruebas::instalar_juego_falso(otra_.ruta(), "GTA_SA.EXE")));
        api->monitoreando = true;
        hilo_ = std::thread([this] {
            api->bucle_monitoreo_activo();
            terminado_ = true;
        });
    }

    bool esperar_fin_monitor() { return pruebas::esperar_hasta([&] { return terminado_.load(); }); }
    bool monitor_terminado() const { return terminado_; }

    size_t reverificaciones() { return web->peticiones_a("/api/verificar.php").size(); }
    // At least n re-verifications have reached the service: the cycles before them found nothing.
    bool esperar_reverificaciones(size_t n) {
        return pruebas::esperar_hasta([&] { return reverificaciones() >= n; });
    }
    bool esperar_whitelist() {
        return pruebas::esperar_hasta([&] { return !web->peticiones_a("/api/whitelist.php").empty(); });
    }

    bool lineas_de_audio() const {
        for (const auto& l : consola.lineas())
            if (l.rfind("[AUDIO", 0) == 0) return true;
        return false;
    }

    // The monitor ended by a forced close with this message: every game process killed, the one
    // page call, the flag cleared, the music left alone.
    void comprobar_cierre(const std::string& mensaje) {
        ASSERT_TRUE(esperar_fin_monitor());
        EXPECT_EQ(ventana.llamadas(), std::vector<LlamadaUI>{cierre(mensaje)});
        EXPECT_FALSE(api->monitoreando);
        for (const auto& j : juegos) EXPECT_TRUE(pruebas::esperar_fin(j->pid())) << "pid " << j->pid();
        EXPECT_FALSE(lineas_de_audio());
    }

    const CarpetaTemporal& juego() const { return juego_; }

private:
    CarpetaTemporal base_;
    CarpetaTemporal juego_;
    CarpetaTemporal otra_;
    fs::path anterior_;

public:
    pruebas::ServicioPrueba web;
    pruebas::VentanaGrabadora ventana;
    pruebas::ConsolaCapturada consola;
    OpcionesLauncher opciones;
    std::unique_ptr<LauncherAPI> api;
    std::vector<std::unique_ptr<JuegoFalso>> juegos;

private:
    std::thread hilo_;
    std::atomic<bool> terminado_{false};
};

class MonitorConJuego : public pruebas::PruebaConJuego {};

TEST_F(MonitorConJuego, ElJuegoTerminaPorSiMismo) {
    for (const bool silenciada : {false, true}) {
        SCOPED_TRACE(silenciada ? "muted by hand" : "not muted");
        MusicaSonando musica;
        Partida p;
        // Paused by the launch, or by the player's mute. The flag is not the one between
        // operations, but it shows whether the end writes it.
        audio::pausar_musica_nativa();
        audio::_musica_activa = false;
        p.iniciar_monitor(silenciada);
        ASSERT_TRUE(p.esperar_reverificaciones(1));

        for (auto& j : p.juegos) j->terminar();
        ASSERT_TRUE(p.esperar_fin_monitor());
        EXPECT_TRUE(p.ventana.llamadas().empty());
        EXPECT_FALSE(p.api->monitoreando);
        EXPECT_EQ(audio::_musica_activa, !silenciada);
        EXPECT_EQ(MusicaSonando::pausada(), silenciada);
        EXPECT_EQ(p.consola.lineas(), silenciada ? std::vector<std::string>{}
                                                 : std::vector<std::string>{"[AUDIO] Música reanudada al cerrar el juego."});
    }
}

TEST_F(MonitorConJuego, CadaHallazgoCierraElJuegoConSuMensaje) {
    struct Caso {
        const char* nombre;
        std::function<void(const CarpetaTemporal&)> alterar;
        std::string mensaje;
    } casos[] = {
        {"decoy deleted", [](auto& j) { fs::remove(j / "zenth_token.bin"); },
         "Se ha detectado una alteración crítica en la sesión de juego."},
        {"whitelisted file deleted", [](auto& j) { fs::remove(j / "Data/GTA.dat"); },
         "Archivo esencial eliminado durante la partida: data/gta.dat"},
        {"whitelisted file changed", [](auto& j) { j.escribir("samp.dll", "cliente con trampa"); },
         "Modificación no autorizada en el archivo: samp.dll"},
        {"forbidden plug-in dropped", [](auto& j) { j.escribir("cleo/Trampa.CS", "script"); },
         "Se detectó un archivo no autorizado en plena partida: Trampa.CS"},
        // Quotes and a backslash in a POSIX file name reach the page as written.
        {"name with quotes and a backslash", [](auto& j) { j.escribir("O'Brien \"v2\\b\".asi", "x"); },
         "Se detectó un archivo no autorizado en plena partida: O'Brien \"v2\\b\".asi"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        // Windows allows neither '"' nor '\\' in a name.
        if (std::string_view(c.nombre).starts_with("name with quotes") && std::filesystem::path::preferred_separator == '\\')
            continue;
        MusicaSonando musica;
        audio::pausar_musica_nativa();  // as the launch left it
        Partida p;
        p.iniciar_monitor();
        ASSERT_TRUE(p.esperar_reverificaciones(1)) << "the clean folder passes";
        EXPECT_TRUE(p.ventana.llamadas().empty());
        c.alterar(p.juego());
        p.comprobar_cierre(c.mensaje);
        // A forced close leaves the music paused and its flag as it was.
        EXPECT_TRUE(MusicaSonando::pausada());
        EXPECT_TRUE(audio::_musica_activa);
    }
}

TEST_F(MonitorConJuego, UnArchivoSobreElLimiteSoloSeCompruebaQueExista) {
    Partida p;
    p.iniciar_monitor();
    ASSERT_TRUE(p.esperar_reverificaciones(1));

    // Changed by growing past the hashing limit: never hashed, so never reported.
    fs::resize_file(p.juego() / "models/grande.img", anticheat::LIMITE_HASH + 1);
    ASSERT_TRUE(p.esperar_reverificaciones(p.reverificaciones() + 2));
    EXPECT_TRUE(p.ventana.llamadas().empty());
    EXPECT_TRUE(p.api->monitoreando);

    // Deleted: reported.
    fs::remove(p.juego() / "models/grande.img");
    p.comprobar_cierre("Archivo esencial eliminado durante la partida: models/grande.img");
}

TEST_F(MonitorConJuego, SinWhitelistCuentaCadaArchivoRestringido) {
    struct Caso {
        const char* nombre;
        std::function<void(referencia::ServicioReferencia&)> preparar;
        bool aviso;
    } casos[] = {
        {"empty whitelist", [](auto& s) { s.establecer_whitelist(json::array()); }, false},
        {"whitelist refused",
         [](auto& s) { s.establecer_respuesta_whitelist({{"success", false}, {"message", "no"}}); }, false},
        {"rows that make no map",
         [](auto& s) { s.establecer_whitelist(json::array({{{"file_name", 5}, {"file_hash", "ab"}}})); }, true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        Partida p;
        // One restricted file left, so the walk's first finding is known.
        fs::remove(p.juego() / "Data/GTA.dat");
        fs::remove(p.juego() / "models/grande.img");
        c.preparar(*p.web);
        p.iniciar_monitor();
        p.comprobar_cierre("Se detectó un archivo no autorizado en plena partida: samp.dll");
        bool aviso = false;
        for (const auto& l : p.consola.lineas()) aviso |= l.rfind("[ERROR] ", 0) == 0;
        EXPECT_EQ(aviso, c.aviso);
        EXPECT_EQ(p.web->peticiones_a("/api/whitelist.php").size(), 1u) << "fetched once";
    }
}

TEST_F(MonitorConJuego, LaReverificacionFallidaCierraElJuego) {
    struct Caso {
        const char* nombre;
        std::function<void(referencia::ServicioReferencia&)> romper;
        std::string mensaje;
    } casos[] = {
        {"service unreachable", [](auto& s) { s.detener(); }, std::string("Seguridad: ") + MENSAJE_CONEXION},
        {"player no longer registered",
         [](auto& s) {
             s.establecer_mensajes_verificacion("Bienvenido", "Cuenta suspendida");
             s.quitar_jugador("Ana");
         },
         "Seguridad: Cuenta suspendida"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        Partida p;
        p.opciones.ciclos_por_reverificacion = 10;  // the interval the launcher ships with
        p.iniciar_monitor();
        // One re-verification passed: the whitelist has arrived and ten clean cycles have run.
        ASSERT_TRUE(p.esperar_reverificaciones(1));
        c.romper(*p.web);
        p.comprobar_cierre(c.mensaje);
    }
}

TEST_F(MonitorConJuego, SinCarpetaDeJuegoSoloVigilaProcesoYJugador) {
    for (const std::string carpeta : {"", "/no/existe/gta"}) {
        SCOPED_TRACE("folder \"" + carpeta + "\"");
        Partida p;
        fs::remove(p.juego() / "zenth_token.bin");  // would be a finding in the game folder
        p.iniciar_monitor(false, carpeta);
        ASSERT_TRUE(p.esperar_reverificaciones(3));
        EXPECT_TRUE(p.ventana.llamadas().empty());
        EXPECT_TRUE(p.api->monitoreando);
        // The folder is read afresh each cycle: back to the game folder, the finding comes.
        p.api->gta_folder_path.escribir(p.juego().ruta().string());
        p.comprobar_cierre("Se ha detectado una alteración crítica en la sesión de juego.");
    }
}

TEST_F(MonitorConJuego, ElIndicadorBorradoTerminaElMonitorSinTocarNada) {
    Partida p;
    p.iniciar_monitor();
    ASSERT_TRUE(p.esperar_reverificaciones(1));
    p.api->monitoreando = false;
    ASSERT_TRUE(p.esperar_fin_monitor());
    EXPECT_TRUE(p.ventana.llamadas().empty());
    for (const auto& j : p.juegos) EXPECT_TRUE(j->vivo()) << "nothing killed";
    EXPECT_FALSE(p.lineas_de_audio());
}

TEST_F(MonitorConJuego, ElCicloEnCursoTerminaAunqueSeBorreElIndicador) {
    // A long period, so that the flag is cleared and the decoy removed while the first cycle
    // sleeps (the whitelist request, made just before, marks its start).
    Partida p;
    p.opciones.periodo_monitor = std::chrono::milliseconds(1500);
    p.iniciar_monitor();
    ASSERT_TRUE(p.esperar_whitelist());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_FALSE(p.monitor_terminado());
    p.api->monitoreando = false;
    fs::remove(p.juego() / "zenth_token.bin");
    p.comprobar_cierre("Se ha detectado una alteración crítica en la sesión de juego.");
}

}  // namespace
}  // namespace zenth
