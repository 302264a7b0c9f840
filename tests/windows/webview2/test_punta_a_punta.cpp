// The built Windows launcher played end to end under Wine, as a player plays it: a copy of
// build-windows/dist with the stand-in WebView2Loader.dll beside the executable (its page runs in
// the stand-in's Chromium), the reference community service over HTTPS with its throw-away CA, and
// a game folder whose samp.exe and gta_sa.exe are the fake game built with mingw. The test clicks
// the real page through the stand-in engine's control requests (motor.mjs), reads what the page
// shows, saves a screenshot of each step in build-windows/capturas/, and closes the window the way
// a window manager does (WM_CLOSE to the launcher's top-level window).
//
// Run by ejecutar.sh, which starts the engine and hands its port over in ZENTH_WEBVIEW2_PUERTO.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "launcher/anticheat/politica.h"
#include "launcher/constantes.h"
#include "launcher/platform/win32/clase_ventana.h"
#include "launcher/platform/win32/motor_webview2.h"
#include "launcher/platform/win32/texto_windows.h"
#include "launcher/base/texto.h"
#include "launcher/update/actualizacion.h"
#include "tests/support/carpeta_temporal.h"
#include "tests/support/consola_capturada.h"
#include "tests/support/juego_falso.h"
#include "tests/support/launcher_real.h"
#include "tests/support/proceso_hijo.h"
#include "tests/support/servicio_prueba.h"
#include "tests/windows/webview2/registro_sustituto.h"

namespace zenth {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using pruebas::CarpetaTemporal;
using pruebas::ProcesoHijo;

// Every wait on the launcher or the page. The first one also covers Chromium opening the view on a
// loaded machine; the monitor's cycle is 3 s.
constexpr auto LIMITE = 60s;

// One line-based JSON connection to the stand-in's engine, for its control requests (they drive the
// page of the newest view, the launcher's). Every wait is bounded.
class ControlMotor {
public:
    ControlMotor() {
        WSADATA datos;
        WSAStartup(MAKEWORD(2, 2), &datos);
        const char* puerto = std::getenv("ZENTH_WEBVIEW2_PUERTO");
        if (puerto == nullptr || *puerto == 0) return;
        socket_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in direccion{};
        direccion.sin_family = AF_INET;
        direccion.sin_port = htons(static_cast<u_short>(std::atoi(puerto)));
        direccion.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (socket_ == INVALID_SOCKET ||
            ::connect(socket_, reinterpret_cast<sockaddr*>(&direccion), sizeof direccion) != 0) {
            cerrar();
        }
    }
    ~ControlMotor() {
        cerrar();
        WSACleanup();
    }
    ControlMotor(const ControlMotor&) = delete;
    ControlMotor& operator=(const ControlMotor&) = delete;

    bool conectado() const { return socket_ != INVALID_SOCKET; }

    // The engine's answer ({"ok": ...}), or nullopt when none came within limite.
    std::optional<json> pedir(json peticion, std::chrono::milliseconds limite) {
        if (!conectado()) return std::nullopt;
        const std::int64_t id = ++siguiente_;
        peticion["id"] = id;
        const std::string linea = peticion.dump() + "\n";
        if (::send(socket_, linea.data(), static_cast<int>(linea.size()), 0) != static_cast<int>(linea.size()))
            return std::nullopt;
        const auto hasta = std::chrono::steady_clock::now() + limite;
        for (;;) {
            for (size_t fin; (fin = resto_.find('\n')) != std::string::npos;) {
                const json r = json::parse(resto_.substr(0, fin), nullptr, false);
                resto_.erase(0, fin + 1);
                if (r.is_object() && r.value("id", std::int64_t{0}) == id) return r;
            }
            const auto queda =
                std::chrono::duration_cast<std::chrono::milliseconds>(hasta - std::chrono::steady_clock::now());
            if (queda.count() <= 0) return std::nullopt;
            fd_set lectura;
            FD_ZERO(&lectura);
            FD_SET(socket_, &lectura);
            timeval espera{static_cast<long>(queda.count() / 1000), static_cast<long>(queda.count() % 1000 * 1000)};
            if (::select(0, &lectura, nullptr, nullptr, &espera) <= 0) continue;
            char bloque[64 * 1024];
            const int n = ::recv(socket_, bloque, sizeof bloque, 0);
            if (n <= 0) {
                cerrar();
                return std::nullopt;
            }
            resto_.append(bloque, static_cast<size_t>(n));
        }
    }

    // A player's click on the element; waits (bounded) until it can be clicked.
    bool clic(const std::string& selector) {
        const auto r = pedir({{"op", "control_clic"}, {"selector", selector}, {"limite_ms", 20000}}, 30s);
        return r && r->value("ok", false);
    }
    // The expression's value in the page (a promise awaited); nullopt while the page cannot answer.
    std::optional<json> evaluar(const std::string& expresion, std::chrono::milliseconds limite = 10s) {
        const auto r = pedir({{"op", "control_evaluar"}, {"script", expresion}}, limite);
        if (!r || !r->value("ok", false)) return std::nullopt;
        return r->contains("valor") ? (*r)["valor"] : json();
    }
    // Saves the page as build-windows/capturas/<nombre>.png. Returns the engine's error, if any.
    std::string captura(const std::string& nombre) {
        const auto r = pedir({{"op", "control_captura"}, {"nombre", nombre}, {"limite_ms", 15000}}, 20s);
        if (!r) return "no answer";
        return r->value("ok", false) ? "" : r->value("error", "error");
    }
    bool caer_renderer() {
        const auto r = pedir({{"op", "control_caer_renderer"}}, 10s);
        return r && r->value("ok", false);
    }

private:
    void cerrar() {
        if (socket_ != INVALID_SOCKET) closesocket(socket_);
        socket_ = INVALID_SOCKET;
    }

    SOCKET socket_ = INVALID_SOCKET;
    std::int64_t siguiente_ = 0;
    std::string resto_;
};

// What the page shows the player, read in one go.
constexpr const char* ESTADO_PAGINA = R"((() => {
  const $ = (id) => document.getElementById(id);
  const visible = (id) => $(id) !== null && !$(id).hidden;
  const texto = (id) => ($(id) ? $(id).textContent.trim() : null);
  const aviso = $("dialogo-aviso");
  const confirmar = $("dialogo-confirmar");
  // The page's own line under the launcher's summary.
  const nota = document.querySelector("#resumen-reparacion .resumen__nota");
  return {
    listo: document.body ? document.body.dataset.listo || "" : "",
    nombre: $("nombre-jugador") ? $("nombre-jugador").value : null,
    carpeta: $("carpeta-juego") ? $("carpeta-juego").value : null,
    estadoCarpeta: texto("carpeta-estado-texto"),
    resultado: texto("resultado-escaneo-texto"),
    jugarActivo: $("boton-jugar") ? !$("boton-jugar").disabled : false,
    escanearActivo: $("boton-escanear") ? !$("boton-escanear").disabled : false,
    info: visible("aviso-info") ? texto("aviso-info-texto") : null,
    error: visible("aviso-error") ? texto("aviso-error-titulo") + " | " + texto("aviso-error-texto") : null,
    aviso: aviso && aviso.open ? { titulo: texto("dialogo-aviso-titulo"), mensaje: texto("dialogo-aviso-mensaje") } : null,
    confirmacion: confirmar && confirmar.open ? texto("dialogo-confirmar-titulo") : null,
    reparacion: visible("resumen-reparacion")
      ? [...$("resumen-reparacion").children].filter((li) => !li.classList.contains("resumen__nota")).map((li) => li.textContent).join("\n")
      : null,
    notaReparacion: visible("resumen-reparacion") && nota ? nota.textContent : null,
    direccion: location.href,
  };
})())";

// When the page's document began and painted, in its own clock (performance.timeOrigin is
// wall-clock milliseconds, the same clock the test reads under Wine); the file that took longest,
// and the longest the local server took to answer a request it had been sent (a connection held
// idle in front of it would show there).
constexpr const char* TIEMPOS_PAGINA = R"((() => {
  const nav = performance.getEntriesByType("navigation")[0];
  const pintura = (nombre) => {
    const e = performance.getEntriesByType("paint").find((p) => p.name === nombre);
    return e ? e.startTime : null;
  };
  const archivos = [nav, ...performance.getEntriesByType("resource")].filter(Boolean);
  const masLento = archivos.reduce((a, b) => (b.duration > a.duration ? b : a));
  const espera = archivos.reduce((a, b) => (b.responseStart - b.requestStart > a.responseStart - a.requestStart ? b : a));
  return {
    origen: performance.timeOrigin,
    respuesta: nav ? nav.responseEnd : null,
    dcl: nav ? nav.domContentLoadedEventEnd : null,
    carga: nav ? nav.loadEventEnd : null,
    primeraPintura: pintura("first-paint"),
    primeraPinturaConContenido: pintura("first-contentful-paint"),
    archivos: archivos.length,
    masLento: { nombre: masLento.name, ms: masLento.duration },
    esperaServidor: { nombre: espera.name, ms: espera.responseStart - espera.requestStart },
  };
})())";

double ahora_epoca_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The launcher's top-level window, once it has one, in the test's desktop or the one named.
HWND ventana_del_proceso(DWORD pid, const std::string& escritorio = {}) {
    struct Busqueda {
        DWORD pid;
        HWND encontrada;
    } busqueda{pid, nullptr};
    const WNDENUMPROC buscar =
        [](HWND ventana, LPARAM datos) -> BOOL {
            auto* b = reinterpret_cast<Busqueda*>(datos);
            DWORD duenno = 0;
            GetWindowThreadProcessId(ventana, &duenno);
            wchar_t clase[128] = {};
            GetClassNameW(ventana, clase, static_cast<int>(std::size(clase)));
            if (duenno != b->pid || std::wstring(clase) != plataforma::win32::CLASE_VENTANA_LAUNCHER) return TRUE;
            b->encontrada = ventana;
            return FALSE;
        };
    if (escritorio.empty()) {
        EnumWindows(buscar, reinterpret_cast<LPARAM>(&busqueda));
        return busqueda.encontrada;
    }
    // Until the launcher opens its first window its desktop may not exist yet.
    const HDESK otro = OpenDesktopW(plataforma::win32::a_utf16(escritorio).c_str(), 0, FALSE, DESKTOP_READOBJECTS | DESKTOP_ENUMERATE);
    if (otro == nullptr) return nullptr;
    EnumDesktopWindows(otro, buscar, reinterpret_cast<LPARAM>(&busqueda));
    CloseDesktop(otro);
    return busqueda.encontrada;
}

// A player's install of the launcher (the stand-in loader in place of the runtime's), pointed at
// the reference service, with a game folder it remembers from an earlier run.
class PuntaAPunta : public pruebas::PruebaConJuego {
protected:
    const std::string nombre = "Ana_Pérez";
    const std::string ip_servidor = "198.51.100.23";

    void SetUp() override {
        pruebas::PruebaConJuego::SetUp();
        ASSERT_TRUE(control.conectado()) << "no stand-in engine on ZENTH_WEBVIEW2_PUERTO (run through ejecutar.sh)";
        ASSERT_TRUE(pruebas::esperar_hasta([] { return pruebas::puerto_libre(PORT); }, 60000)) << "port 8080 stays busy";
        // These tests never run side by side, but the stand-in's marker in the data folder outlives the
        // launcher that wrote it: an earlier test's, closed a moment ago, still reads as a browser
        // leaving the folder for its last seconds, and this test's launcher would be refused it. Each
        // test starts as a player's next start a while later does, on a free folder.
        std::error_code sin_marca;
        fs::remove(plataforma::win32::carpeta_datos_webview2() / "zenth-sustituto-navegador.json", sin_marca);

        web->registrar_jugador(nombre);
        pruebas::crear_juego_limpio(publicado.ruta());
        web->usar_carpeta_juego(publicado.ruta());
        juego = temporal / "GTA San Andreas";
        fs::copy(publicado.ruta(), juego, fs::copy_options::recursive);

        // The build's own dist, never touched: the stand-in loader goes into this copy only.
        instalacion = temporal / ruta_utf8("Zenth Acci\xC3\xB3n");
        fs::create_directories(instalacion);
        fs::copy_file(pruebas::launcher_compilado(), instalacion / "zenth-launcher.exe");
        fs::copy(fs::path(ZENTH_DIST_DIR) / "UI", instalacion / "UI", fs::copy_options::recursive);
        fs::copy_file(ZENTH_WEBVIEW2_SUSTITUTO, instalacion / "WebView2Loader.dll");
        std::ofstream(instalacion / ARCHIVO_DESPLIEGUE, std::ios::binary)
            << json{{"WEB_BASE_URL", web->url_base()},
                    {"LAUNCHER_KEY", pruebas::CLAVE_LAUNCHER_PRUEBA},
                    {"SERVER_IP", ip_servidor},
                    {"CA_CERTIFICADOS", texto_de_ruta(web.archivo_ca())},
                    {"CLAVE_PUBLICA_ACTUALIZACION", web->clave_publica_base64()}}
                   .dump();
        std::ofstream(instalacion / CONFIG_FILE, std::ios::binary)
            << json{{"PlayerName", nombre}, {"GtaPath", texto_de_ruta(juego)}}.dump();
    }

    void arrancar() {
        inicio_ms = ahora_epoca_ms();
        launcher.emplace(std::vector<std::string>{texto_de_ruta(instalacion / "zenth-launcher.exe")}, registros.ruta(),
                         registros / "salida.txt", registros / "errores.txt", escritorio);
    }

    // Reads the page until cumple holds, limite passes or the launcher ends. The last state read
    // stays in `ultimo`, for the checks and the failure messages.
    bool esperar_pagina(const std::function<bool(const json&)>& cumple, std::chrono::milliseconds limite = LIMITE) {
        const auto hasta = std::chrono::steady_clock::now() + limite;
        do {
            if (const auto e = control.evaluar(ESTADO_PAGINA, 5s)) {
                ultimo = *e;
                if (cumple(ultimo)) return true;
            }
            if (launcher && launcher->esperar_fin(0ms)) return false;
            std::this_thread::sleep_for(100ms);
        } while (std::chrono::steady_clock::now() < hasta);
        return false;
    }

    void capturar(const std::string& nombre_captura) {
        EXPECT_EQ(control.captura(nombre_captura), "") << nombre_captura;
    }

    // What the launcher and the page said, for failure messages.
    std::string contexto() const {
        return "page: " + ultimo.dump() + "\nstdout:\n" + pruebas::leer_archivo(registros / "salida.txt") +
               "stderr:\n" + pruebas::leer_archivo(registros / "errores.txt");
    }

    // The support log of every launcher that ran from the install, for failure messages (a launcher
    // started by another has no output of the test's).
    std::string registros_del_launcher() const {
        std::string texto;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(instalacion / "logs", ec))
            texto += "--- " + texto_de_ruta(e.path().filename()) + "\n" + pruebas::leer_archivo(e.path());
        return texto;
    }

    // The window manager's close: WM_CLOSE to the launcher's top-level window.
    void cerrar_ventana() {
        HWND ventana = nullptr;
        ASSERT_TRUE(pruebas::esperar_hasta(
            [&] { return (ventana = ventana_del_proceso(static_cast<DWORD>(launcher->pid()), escritorio)) != nullptr; },
            10000))
            << "no top-level window of the launcher's class\n" << contexto();
        ASSERT_TRUE(PostMessageW(ventana, WM_CLOSE, 0, 0));
        EXPECT_EQ(launcher->esperar_fin(20s), 0) << contexto();
    }

    void medir_primera_pintura() {
        const auto t = control.evaluar(TIEMPOS_PAGINA);
        ASSERT_TRUE(t && t->is_object()) << "the page's timings could not be read";
        const auto desde_arranque = [&](const char* clave) {
            return (*t)[clave].is_number() ? (*t)["origen"].get<double>() + (*t)[clave].get<double>() - inicio_ms : -1.0;
        };
        const json& lento = (*t)["masLento"];
        const json& espera = (*t)["esperaServidor"];
        std::printf("[medida] from the launcher's start: navigation %.0f ms, page answered %.0f ms, first paint %.0f ms, "
                    "first contentful paint %.0f ms, DOMContentLoaded %.0f ms, load %.0f ms; %d files, the slowest %s "
                    "%.0f ms, the local server's longest answer %s %.0f ms\n",
                    (*t)["origen"].get<double>() - inicio_ms, desde_arranque("respuesta"), desde_arranque("primeraPintura"),
                    desde_arranque("primeraPinturaConContenido"), desde_arranque("dcl"), desde_arranque("carga"),
                    (*t)["archivos"].get<int>(), lento["nombre"].get<std::string>().c_str(), lento["ms"].get<double>(),
                    espera["nombre"].get<std::string>().c_str(), espera["ms"].get<double>());
        std::fflush(stdout);
    }

    ControlMotor control;
    pruebas::ServicioPrueba web;
    CarpetaTemporal publicado, temporal, registros;
    fs::path juego, instalacion;
    std::optional<ProcesoHijo> launcher;
    std::string escritorio;  // the desktop the launcher starts in; empty: the test's
    double inicio_ms = 0;
    json ultimo;
};

class JuegoDePuntaAPuntaConJuego : public PuntaAPunta {};

TEST_F(JuegoDePuntaAPuntaConJuego, VerificaEscaneaJuegaVigilaReparaYCierra) {
    const auto filas = referencia::filas_de_carpeta(publicado.ruta());
    ASSERT_EQ(filas.size(), 7u);
    pruebas::PidsATerminar juegos;
    arrancar();

    // 1. The page is up with what the launcher remembers.
    ASSERT_TRUE(esperar_pagina([](const json& e) { return e["listo"] == "si"; }, 120s)) << contexto();
    medir_primera_pintura();
    EXPECT_EQ(ultimo["nombre"], nombre) << contexto();
    EXPECT_EQ(ultimo["carpeta"], texto_de_ruta(juego)) << contexto();
    EXPECT_EQ(ultimo["estadoCarpeta"], "Carpeta válida: contiene gta_sa.exe y samp.exe.") << contexto();
    EXPECT_FALSE(ultimo["jugarActivo"].get<bool>());
    capturar("punta_a_punta-1-inicio");

    // 2. Verify and scan: the player's name reaches the service, the folder passes.
    ASSERT_TRUE(control.clic("#boton-escanear")) << contexto();
    ASSERT_TRUE(esperar_pagina([](const json& e) {
        return e["resultado"] == "Carpeta verificada: todo en orden. ¡Ya puedes jugar!" && e["jugarActivo"] == true;
    })) << contexto();
    // The scan verifies the player before and after looking at the folder.
    const auto verificaciones = web->peticiones_a("/api/verificar.php");
    ASSERT_EQ(verificaciones.size(), 2u);
    for (const auto& v : verificaciones) EXPECT_EQ(v.campo_formulario("nombre"), nombre);
    EXPECT_TRUE(fs::exists(juego / std::string(anticheat::ARCHIVO_SENUELO)));
    capturar("punta_a_punta-2-escaneo-superado");

    // 3. Play: samp.exe runs under Wine with the server's address, and the reloaded page says the
    // anti-cheat watches the game.
    ASSERT_TRUE(control.clic("#boton-jugar")) << contexto();
    std::vector<pruebas::RegistroJuegoFalso> clientes;
    ASSERT_TRUE(pruebas::esperar_hasta(
        [&] { return !(clientes = pruebas::registros_juego_falso(juego / "samp.exe")).empty(); }, 30000))
        << contexto();
    for (const auto& c : clientes) juegos.agregar(c.pid);
    ASSERT_EQ(clientes.size(), 1u);
    ASSERT_EQ(clientes[0].argv.size(), 2u);
    EXPECT_EQ(clientes[0].argv[1], ip_servidor + ":7777");
    EXPECT_TRUE(pruebas::proceso_vivo(clientes[0].pid));
    ASSERT_TRUE(esperar_pagina([](const json& e) {
        return e["listo"] == "si" && e["info"].is_string() && e["info"].get<std::string>().rfind("¡Juego iniciado!", 0) == 0;
    })) << contexto();
    capturar("punta_a_punta-3-jugando");
    // The fake game's own record is test scaffolding, not part of the game.
    for (const auto& e : fs::directory_iterator(juego))
        if (e.path().extension() == ".json") fs::remove(e.path());

    // 4. A forbidden plug-in dropped into the folder while the game runs: the monitor closes the
    // game and the page says why.
    std::ofstream(juego / "cheat.asi", std::ios::binary) << "trampa";
    ASSERT_TRUE(esperar_pagina([](const json& e) { return e["aviso"].is_object(); })) << contexto();
    EXPECT_EQ(ultimo["aviso"]["titulo"], "Anti-Cheat Activo") << contexto();
    EXPECT_EQ(ultimo["aviso"]["mensaje"], "Se detectó un archivo no autorizado en plena partida: cheat.asi") << contexto();
    EXPECT_TRUE(pruebas::esperar_fin(clientes[0].pid)) << "the monitor left the game running";
    capturar("punta_a_punta-4-anti-cheat-activo");

    // 5. The repair, confirmed on the page, sends the plug-in to the Recycle Bin and brings back a
    // changed file; under the launcher's summary the page says where removed files went.
    std::ofstream(juego / "data" / "gta.dat", std::ios::binary | std::ios::trunc) << "modificado";
    ASSERT_TRUE(control.clic("#dialogo-aviso-aceptar")) << contexto();
    ASSERT_TRUE(esperar_pagina([](const json& e) { return e["aviso"].is_null(); })) << contexto();
    ASSERT_TRUE(control.clic("#boton-reparar")) << contexto();
    ASSERT_TRUE(esperar_pagina([](const json& e) { return e["confirmacion"] == "¿Reparar la carpeta del juego?"; }))
        << contexto();
    ASSERT_TRUE(control.clic("#dialogo-confirmar-aceptar")) << contexto();
    ASSERT_TRUE(esperar_pagina([](const json& e) { return e["reparacion"].is_string(); })) << contexto();
    EXPECT_EQ(ultimo["reparacion"],
              "¡Reparación y limpieza completadas!\n✨ Archivos restaurados: 1\n🧹 Archivos ilegales/basura eliminados: 1")
        << contexto();
    ASSERT_TRUE(ultimo["notaReparacion"].is_string()) << contexto();
    EXPECT_NE(ultimo["notaReparacion"].get<std::string>().find("Papelera de reciclaje"), std::string::npos) << contexto();
    EXPECT_FALSE(fs::exists(juego / "cheat.asi"));
    for (const auto& fila : filas) {
        const fs::path relativa = ruta_utf8(fila["file_name"].get<std::string>());
        EXPECT_EQ(pruebas::leer_archivo(juego / relativa), pruebas::leer_archivo(publicado / relativa)) << relativa;
    }
    capturar("punta_a_punta-5-carpeta-reparada");

    // 6. The window manager's close ends the launcher with code 0.
    cerrar_ventana();
    const std::string salida = pruebas::leer_archivo(registros / "salida.txt");
    EXPECT_NE(salida.find("[LAUNCHER] Lanzando juego hacia " + ip_servidor + ":7777"), std::string::npos) << salida;
}

// The page's renderer crashes in the middle of a scan (the whitelist's answer held back): the
// launcher brings the page back, its bridge answers, and a new scan runs to the end.
class CaidaDelRenderer : public PuntaAPunta {};

TEST_F(CaidaDelRenderer, UnaCaidaDuranteElEscaneoDejaLaPaginaEnUso) {
    arrancar();
    ASSERT_TRUE(esperar_pagina([](const json& e) { return e["listo"] == "si"; }, 120s)) << contexto();

    web->inyectar_falla("/api/whitelist.php", {.estancar = true, .veces = 1});
    ASSERT_TRUE(control.clic("#boton-escanear")) << contexto();
    ASSERT_TRUE(pruebas::esperar_hasta([&] { return !web->peticiones_a("/api/whitelist.php").empty(); }, 30000))
        << contexto();
    capturar("caida_renderer-1-escaneo-en-curso");
    ASSERT_TRUE(control.caer_renderer());
    // Only a page that came back answers; the crashed one cannot.
    ultimo = json();
    ASSERT_TRUE(esperar_pagina([](const json& e) { return e["listo"] == "si"; })) << "the page did not come back\n"
                                                                                   << contexto();
    web->liberar_estancadas();
    capturar("caida_renderer-2-pagina-recargada");

    // The bridge answers the reloaded page.
    const auto config = control.evaluar("window.launcher.obtener_config_inicial()");
    ASSERT_TRUE(config) << contexto();
    EXPECT_EQ((*config)["playerName"], nombre);
    EXPECT_EQ((*config)["pathValid"], true);

    // A new scan runs to the end (the earlier one may have ended first; the page shows the newest).
    ASSERT_TRUE(esperar_pagina([](const json& e) { return e["escanearActivo"] == true; })) << contexto();
    web->olvidar_peticiones();
    ASSERT_TRUE(control.clic("#boton-escanear")) << contexto();
    ASSERT_TRUE(esperar_pagina([](const json& e) {
        return e["resultado"] == "Carpeta verificada: todo en orden. ¡Ya puedes jugar!" && e["jugarActivo"] == true;
    })) << contexto();
    EXPECT_EQ(web->peticiones_a("/api/verificar.php").size(), 2u);
    capturar("caida_renderer-3-nuevo-escaneo");

    cerrar_ventana();
}

// A value of the current user's registry for the length of a test, put back as it was after.
class ValorRegistro {
public:
    ValorRegistro(const wchar_t* clave, const wchar_t* nombre, DWORD tipo, const void* datos, DWORD tamano)
        : nombre_(nombre) {
        if (RegCreateKeyExW(HKEY_CURRENT_USER, clave, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &asa_,
                            nullptr) != ERROR_SUCCESS) {
            asa_ = nullptr;
            return;
        }
        DWORD n = 0;
        if (RegQueryValueExW(asa_, nombre, nullptr, &tipo_antes_, nullptr, &n) == ERROR_SUCCESS) {
            antes_.emplace(n, '\0');
            RegQueryValueExW(asa_, nombre, nullptr, &tipo_antes_, reinterpret_cast<BYTE*>(antes_->data()), &n);
        }
        escrito_ = RegSetValueExW(asa_, nombre, 0, tipo, static_cast<const BYTE*>(datos), tamano) == ERROR_SUCCESS;
    }
    ~ValorRegistro() {
        if (asa_ == nullptr) return;
        if (antes_)
            RegSetValueExW(asa_, nombre_, 0, tipo_antes_, reinterpret_cast<const BYTE*>(antes_->data()),
                           static_cast<DWORD>(antes_->size()));
        else
            RegDeleteValueW(asa_, nombre_);
        RegCloseKey(asa_);
    }
    ValorRegistro(const ValorRegistro&) = delete;
    ValorRegistro& operator=(const ValorRegistro&) = delete;
    bool escrito() const { return escrito_; }

private:
    const wchar_t* nombre_;
    HKEY asa_ = nullptr;
    DWORD tipo_antes_ = 0;
    std::optional<std::string> antes_;
    bool escrito_ = false;
};

// The system DPI of the programs started from now on. Wine 8 reads it once per process, from
// HKCU\Control Panel\Desktop\LogPixels, or when that is absent from
// HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts\LogPixels (checked with
// both set: the first wins), and gives every monitor that DPI.
class PppDelSistema {
public:
    explicit PppDelSistema(DWORD ppp) : valor_(L"Control Panel\\Desktop", L"LogPixels", REG_DWORD, &ppp, sizeof ppp) {}
    bool escrito() const { return valor_.escrito(); }

private:
    ValorRegistro valor_;
};

// A screen of this size for the programs started in the named desktop: Wine opens such a desktop
// as a virtual one of the size its registry gives (HKCU\Software\Wine\Explorer\Desktops), whatever
// the X server's screen is; its monitor and work area are that size.
class Pantalla {
public:
    Pantalla(const std::wstring& nombre, const std::wstring& tamano)
        : nombre_(nombre),
          tamano_(tamano),
          valor_(L"Software\\Wine\\Explorer\\Desktops", nombre_.c_str(), REG_SZ, tamano_.c_str(),
                 static_cast<DWORD>((tamano_.size() + 1) * sizeof(wchar_t))) {}
    bool escrito() const { return valor_.escrito(); }

private:
    std::wstring nombre_, tamano_;
    ValorRegistro valor_;
};

// Where the page's parts are against its viewport: the player's name, the game folder, the three
// buttons and the top bar with the server's status must be in full view, and nothing may stick
// out sideways, of the window (a horizontal scroll bar, or a part cut off at the edge) or of the
// bar or card it belongs to.
constexpr const char* ENCAJE_PAGINA = R"((() => {
  const entero = (e) => {
    const r = e.getBoundingClientRect();
    return r.width > 0 && r.height > 0 && r.left >= 0 && r.top >= 0 && r.right <= innerWidth + 0.5 && r.bottom <= innerHeight + 0.5;
  };
  const partes = {
    nombre: "#nombre-jugador", carpeta: "#carpeta-juego", elegirCarpeta: "#boton-carpeta",
    escanear: "#boton-escanear", jugar: "#boton-jugar", reparar: "#boton-reparar",
    barra: ".barra", estadoServidor: "#estado-servidor",
  };
  const fuera = Object.entries(partes).filter(([, s]) => !document.querySelector(s) || !entero(document.querySelector(s))).map(([n]) => n);
  const nombre = (e) => e.id || (typeof e.className === "string" ? e.className : e.getAttribute("class")) || e.tagName;
  const sobresale = (e, izquierda, derecha) => {
    const r = e.getBoundingClientRect();
    return r.width > 0 && r.height > 0 && (r.right > derecha + 0.5 || r.left < izquierda - 0.5) && !e.closest(".sprite, .solo-lector");
  };
  const desbordan = [...document.querySelectorAll("body *")].filter((e) => sobresale(e, 0, innerWidth)).map(nombre);
  for (const caja of document.querySelectorAll(".barra, .tarjeta, .portada")) {
    const c = caja.getBoundingClientRect();
    for (const e of caja.querySelectorAll("*")) if (sobresale(e, c.left, c.right)) desbordan.push(nombre(caja) + " > " + nombre(e));
  }
  return {
    listo: document.body ? document.body.dataset.listo || "" : "",
    ancho: innerWidth, alto: innerHeight, escala: devicePixelRatio,
    anchoDocumento: document.documentElement.scrollWidth, desplazada: scrollX !== 0 || scrollY !== 0,
    fuera, desbordan,
  };
})())";

// The page at the sizes players have: the smallest window the launcher allows (780 x 560 of client
// area at 96 dpi), maximised on a 1366 x 768 screen at 100 % and on a 1920 x 1080 one at 150 %.
// Each start gets a screen of its size (a desktop of its own) and the DPI in the registry; at each
// size the page's viewport times its scale is the window's client area, and the page fits. Runs in
// a Wine prefix of its own (ejecutar.sh), since the DPI is that of every program started meanwhile.
class TamanosDePagina : public PuntaAPunta {
protected:
    void SetUp() override {
        PuntaAPunta::SetUp();
        // Window rectangles in device pixels, whatever the launcher's DPI and this program's.
        SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    }

    HWND esperar_ventana() {
        HWND ventana = nullptr;
        EXPECT_TRUE(pruebas::esperar_hasta(
            [&] { return (ventana = ventana_del_proceso(static_cast<DWORD>(launcher->pid()), escritorio)) != nullptr; },
            60000))
            << contexto();
        return ventana;
    }

    // Waits until the page is laid out at the window's client area, then checks that it fits and
    // keeps its screenshot.
    void comprobar(HWND ventana, double escala, const std::string& captura) {
        SCOPED_TRACE(captura);
        RECT cliente{};
        json encaje;
        const bool a_su_tamano = pruebas::esperar_hasta(
            [&] {
                GetClientRect(ventana, &cliente);
                const auto e = control.evaluar(ENCAJE_PAGINA, 5s);
                if (!e || !e->is_object()) return false;
                encaje = *e;
                return encaje["listo"] == "si" && encaje["escala"].get<double>() == escala &&
                       encaje["ancho"].get<double>() * escala == cliente.right &&
                       std::abs(encaje["alto"].get<double>() * escala - cliente.bottom) < escala;
            },
            30000);
        const std::string medidas = "client " + std::to_string(cliente.right) + "x" + std::to_string(cliente.bottom) +
                                    ", page " + encaje.dump();
        EXPECT_TRUE(a_su_tamano) << medidas << "\n" << contexto();
        EXPECT_EQ(encaje["fuera"], json::array()) << medidas;
        EXPECT_EQ(encaje["desbordan"], json::array()) << medidas;
        EXPECT_LE(encaje["anchoDocumento"].get<double>(), encaje["ancho"].get<double>()) << medidas;
        EXPECT_EQ(encaje["desplazada"], false) << medidas;
        capturar(captura);
    }
};

TEST_F(TamanosDePagina, LaPaginaCabeEnLaVentanaMinimaYMaximizadaA1366Y1920Al150) {
    {
        const PppDelSistema ppp(96);
        const Pantalla pantalla(L"zenth-1366", L"1366x768");
        ASSERT_TRUE(ppp.escrito() && pantalla.escrito());
        escritorio = "zenth-1366";
        arrancar();
        const HWND ventana = esperar_ventana();
        ASSERT_NE(ventana, nullptr);
        ASSERT_TRUE(esperar_pagina([](const json& e) { return e["listo"] == "si"; }, 120s)) << contexto();

        // Maximised on a 1366 x 768 screen at 100 %: the whole width, the height less the title bar.
        ASSERT_TRUE(pruebas::esperar_hasta([&] { return IsZoomed(ventana) != FALSE; }, 10000));
        RECT cliente{};
        GetClientRect(ventana, &cliente);
        EXPECT_EQ(cliente.right, 1366);
        EXPECT_GT(cliente.bottom, 700);
        comprobar(ventana, 1.0, "tamano-1366");

        // Restored and made as small as it goes, as a player dragging its border.
        ShowWindow(ventana, SW_RESTORE);
        SetWindowPos(ventana, nullptr, 0, 0, 300, 200, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        ASSERT_TRUE(pruebas::esperar_hasta(
            [&] { return GetClientRect(ventana, &cliente) && cliente.right == 780 && cliente.bottom == 560; }, 10000))
            << cliente.right << "x" << cliente.bottom;
        comprobar(ventana, 1.0, "tamano-minimo");
        cerrar_ventana();
    }
    {
        const PppDelSistema ppp(144);
        const Pantalla pantalla(L"zenth-1920", L"1920x1080");
        ASSERT_TRUE(ppp.escrito() && pantalla.escrito());
        escritorio = "zenth-1920";
        arrancar();
        const HWND ventana = esperar_ventana();
        ASSERT_NE(ventana, nullptr);
        ASSERT_TRUE(esperar_pagina([](const json& e) { return e["listo"] == "si"; }, 120s)) << contexto();
        EXPECT_EQ(GetDpiForWindow(ventana), 144u);
        ASSERT_TRUE(pruebas::esperar_hasta([&] { return IsZoomed(ventana) != FALSE; }, 10000));
        RECT cliente{};
        GetClientRect(ventana, &cliente);
        EXPECT_EQ(cliente.right, 1920);
        comprobar(ventana, 1.5, "tamano-1920-150");
        cerrar_ventana();
    }
}

// An environment variable of this process for the launchers it starts (and theirs), put back after.
class VariableDelEntorno {
public:
    VariableDelEntorno(const wchar_t* nombre, const wchar_t* valor) : nombre_(nombre) {
        SetEnvironmentVariableW(nombre, valor);
    }
    ~VariableDelEntorno() { SetEnvironmentVariableW(nombre_, nullptr); }
    VariableDelEntorno(const VariableDelEntorno&) = delete;
    VariableDelEntorno& operator=(const VariableDelEntorno&) = delete;

private:
    const wchar_t* nombre_;
};

// A top-level window of the launcher's class whose process is not `excepto`.
HWND ventana_de_otro_launcher(DWORD excepto, DWORD& pid) {
    struct Busqueda {
        DWORD excepto;
        HWND encontrada;
        DWORD pid;
    } busqueda{excepto, nullptr, 0};
    EnumWindows(
        [](HWND ventana, LPARAM datos) -> BOOL {
            auto* b = reinterpret_cast<Busqueda*>(datos);
            DWORD duenno = 0;
            GetWindowThreadProcessId(ventana, &duenno);
            wchar_t clase[128] = {};
            GetClassNameW(ventana, clase, static_cast<int>(std::size(clase)));
            if (duenno == b->excepto || std::wstring(clase) != plataforma::win32::CLASE_VENTANA_LAUNCHER) return TRUE;
            b->encontrada = ventana;
            b->pid = duenno;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&busqueda));
    pid = busqueda.pid;
    return busqueda.encontrada;
}

// The self-update on a runtime that cannot tell when its browser has gone (no BrowserProcessExited,
// ZENTH_WEBVIEW2_INTERFACES=base): the old launcher ends right after closing its view, while that
// view's browser takes 3 s more to let go of the data folder. The updated launcher, started by the
// swap script, meets the folder still refused (ERROR_INVALID_STATE, as WebView2 reports it) and waits
// for it instead of telling the player that another program uses it: its page comes up, the bridge
// answers, and the mark the old launcher left for it is gone.
class ActualizacionWindows : public PuntaAPunta {};

TEST_F(ActualizacionWindows, ElNuevoLauncherEsperaAlNavegadorDelAnterior) {
    pruebas::RegistroSustituto registro;
    VariableDelEntorno salida(L"ZENTH_WEBVIEW2_SALIDA_NAVEGADOR_MS", L"3000");
    VariableDelEntorno antiguo(L"ZENTH_WEBVIEW2_INTERFACES", L"base");
    const fs::path exe = instalacion / "zenth-launcher.exe";
    const std::string nuevo = pruebas::leer_archivo(exe) + "zenth: nueva version";
    web->establecer_lanzador(nuevo);
    pruebas::PidsATerminar limpieza;
    arrancar();
    ASSERT_TRUE(esperar_pagina([](const json& e) { return e["listo"] == "si"; }, 120s)) << contexto();
    const auto pid_viejo = static_cast<DWORD>(launcher->pid());

    // The page's own call, as its update button makes it; the launcher ends without answering.
    control.pedir({{"op", "control_evaluar"},
                   {"script", "window.launcher.actualizar_launcher_exe(" + json(web->url_lanzador()).dump() + ")"}},
                  10s);
    EXPECT_EQ(launcher->esperar_fin(60s), 0) << contexto();
    launcher.reset();

    HWND ventana = nullptr;
    DWORD pid_nuevo = 0;
    ASSERT_TRUE(pruebas::esperar_hasta([&] { return (ventana = ventana_de_otro_launcher(pid_viejo, pid_nuevo)) != nullptr; },
                                       120000))
        << "the updated launcher never opened its window\n" << contexto() << registros_del_launcher();
    limpieza.agregar(static_cast<pid_t>(pid_nuevo));
    ultimo = json();
    ASSERT_TRUE(esperar_pagina([](const json& e) { return e["listo"] == "si"; }, 120s))
        << contexto() << registros_del_launcher();
    EXPECT_EQ(pruebas::leer_archivo(exe), nuevo);
    const auto config = control.evaluar("window.launcher.obtener_config_inicial()");
    ASSERT_TRUE(config) << contexto();
    EXPECT_EQ((*config)["playerName"], nombre);
    EXPECT_GE(registro.contar("carpeta de datos en uso por el navegador de otro proceso"), 1)
        << "the updated launcher never met the old one's browser: nothing here was put to the test";
    EXPECT_FALSE(fs::exists(instalacion / actualizacion::MARCA_RELEVO));
    capturar("actualizacion-nuevo-launcher");

    ASSERT_TRUE(PostMessageW(ventana, WM_CLOSE, 0, 0));
    EXPECT_TRUE(pruebas::esperar_fin(static_cast<pid_t>(pid_nuevo), 30000)) << registros_del_launcher();
}

// A player who closes the window and opens the launcher again at once, while the first launcher's
// browser takes 3 s to exit after its view closed. The window vanishes at once, but the first
// launcher ends only once its browser has gone (BrowserProcessExited), so the second, a start of
// its own and no hand-over, finds the data folder free: its page comes up and the bridge answers,
// instead of the text that another program uses the folder.
class DosArranquesWindows : public PuntaAPunta {};

TEST_F(DosArranquesWindows, CerrarYVolverAAbrirEnseguidaMuestraLaPagina) {
    pruebas::RegistroSustituto registro;
    VariableDelEntorno salida(L"ZENTH_WEBVIEW2_SALIDA_NAVEGADOR_MS", L"3000");
    const auto listo = [](const json& e) { return e["listo"] == "si"; };
    arrancar();
    ASSERT_TRUE(esperar_pagina(listo, 120s)) << contexto();
    cerrar_ventana();
    if (HasFatalFailure()) return;
    EXPECT_EQ(registro.contar("BrowserProcessExited normal"), 1)
        << "the first launcher ended before its browser had gone\n" << registros_del_launcher();

    arrancar();
    ultimo = json();
    ASSERT_TRUE(esperar_pagina(listo, 120s)) << contexto() << registros_del_launcher();
    const auto config = control.evaluar("window.launcher.obtener_config_inicial()");
    ASSERT_TRUE(config) << contexto();
    EXPECT_EQ((*config)["playerName"], nombre);
    EXPECT_EQ(registro.contar("carpeta de datos en uso por el navegador de otro proceso"), 0);
    capturar("cerrar-y-volver-a-abrir");
    cerrar_ventana();
}

}  // namespace
}  // namespace zenth
