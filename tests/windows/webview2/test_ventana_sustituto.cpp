// What only the Windows window has, against the stand-in WebView2 engine (sustituto.cpp beside
// this program as WebView2Loader.dll, motor.mjs behind it). The cases the Windows window shares
// with the Linux one are tests/launcher/test_ventana.cpp, built into this same program.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "launcher/api/launcher_api.h"
#include "launcher/platform/navegador.h"
#include "launcher/platform/ventana_nativa.h"
#include "launcher/platform/win32/motor_webview2.h"
#include "launcher/platform/win32/texto_windows.h"
#include "launcher/servidor_local.h"
#include "launcher/base/texto.h"
#include "tests/support/carpeta_temporal.h"
#include "tests/support/consola_capturada.h"
#include "tests/windows/webview2/registro_sustituto.h"

namespace zenth {
namespace {

using namespace std::chrono_literals;
using plataforma::MotorNoDisponible;
using plataforma::OpcionesVentana;
using plataforma::VentanaNativa;
using pruebas::CarpetaTemporal;

// An environment variable of this process, the stand-in's way of taking faults, put back after.
class VariableTemporal {
public:
    VariableTemporal(const wchar_t* nombre, const std::wstring& valor) : nombre_(nombre) {
        wchar_t antes[4096];
        const DWORD n = GetEnvironmentVariableW(nombre, antes, 4096);
        if (n > 0 && n < 4096) antes_ = std::wstring(antes, n);
        SetEnvironmentVariableW(nombre, valor.empty() ? nullptr : valor.c_str());
    }
    ~VariableTemporal() { SetEnvironmentVariableW(nombre_, antes_ ? antes_->c_str() : nullptr); }
    VariableTemporal(const VariableTemporal&) = delete;
    VariableTemporal& operator=(const VariableTemporal&) = delete;

private:
    const wchar_t* nombre_;
    std::optional<std::wstring> antes_;
};

// Runs this (UI) thread's messages until listo() holds, at most `plazo`.
bool bombear_hasta(const std::function<bool()>& listo, std::chrono::milliseconds plazo = 20s) {
    const auto limite = std::chrono::steady_clock::now() + plazo;
    while (!listo()) {
        if (std::chrono::steady_clock::now() >= limite) return false;
        MsgWaitForMultipleObjectsEx(0, nullptr, 50, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) return listo();
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    return true;
}

// The stand-in answers only the oldest interfaces (ZENTH_WEBVIEW2_INTERFACES=base): what the window
// does only on newer runtimes is not there to see.
bool runtime_antiguo() {
    const char* v = std::getenv("ZENTH_WEBVIEW2_INTERFACES");
    return v != nullptr && std::string(v) == "base";
}

class ServidorDePagina {
public:
    explicit ServidorDePagina(const std::string& html) {
        base_.escribir("UI/index.html", html);
        servidor_ = std::make_unique<ServidorLocal>(base_.ruta());
        if (servidor_->enlazar(0)) throw std::runtime_error("the local server did not bind");
        hilo_ = std::thread([this] { servidor_->servir(); });
        direccion = "http://127.0.0.1:" + std::to_string(servidor_->puerto()) + "/UI/index.html";
    }
    ~ServidorDePagina() {
        servidor_->detener();
        hilo_.join();
    }
    std::string direccion;

private:
    CarpetaTemporal base_;
    std::unique_ptr<ServidorLocal> servidor_;
    std::thread hilo_;
};

// A window destroyed outside its loop leaves that loop's quit message behind (the loop it would
// have ended never ran); the next window's construction would take it as its own.
void destruir_fuera_del_bucle(std::unique_ptr<VentanaNativa>& ventana) {
    ventana.reset();
    MSG msg;
    while (PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
}

// What earlier tests left on this thread goes before a test starts: the quit message of a window
// that failed half-way (dropped), and what an earlier engine still had queued here, such as its
// browser's exit once its last view closed (run now, so that it lands in no later test's record).
void empezar_sin_restos() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

OpcionesVentana opciones_en(const std::string& direccion) {
    OpcionesVentana o;
    o.titulo = TITULO_VENTANA;
    o.direccion = direccion;
    o.ancho = ANCHO_VENTANA;
    o.alto = ALTO_VENTANA;
    return o;
}

TEST(VentanaWebView2, TituloTamanoYLaDireccionEnCuantoElDocumentoLlega) {
    ServidorDePagina pagina("<!DOCTYPE html><title>titulo de la pagina</title><p>hola</p>");
    auto ventana = std::make_unique<VentanaNativa>(opciones_en(pagina.direccion));
    EXPECT_TRUE(bombear_hasta([&] { return ventana->estado().direccion == pagina.direccion; }))
        << ventana->estado().direccion;
    const auto e = ventana->estado();
    EXPECT_EQ(e.titulo, "Zenth Roleplay - Launcher Oficial V.1.0.1");
    EXPECT_EQ(e.ancho, 1024);
    EXPECT_EQ(e.alto, 680);
    EXPECT_TRUE(e.redimensionable);
    EXPECT_TRUE(e.maximizada_pedida);
    destruir_fuera_del_bucle(ventana);
}

std::unique_ptr<VentanaNativa> abrir_y_esperar(const ServidorDePagina& pagina);

// The engine's screenshot of what the window shows, for tests that keep one per step. Taken once
// the document is complete: a capture asked for while the page is still committing waits for a
// frame the engine may not paint before the request's own limit (30 s in the engine).
TEST(VentanaWebView2, LaPaginaSeCapturaComoLaMuestraLaVentana) {
    const char* capturas = std::getenv("ZENTH_WEBVIEW2_CAPTURAS");
    if (capturas == nullptr) GTEST_SKIP() << "ZENTH_WEBVIEW2_CAPTURAS names no folder";
    ServidorDePagina pagina("<!DOCTYPE html><body style='background:#123456'><h1>captura</h1></body>");
    auto ventana = abrir_y_esperar(pagina);

    // The folder is the engine's, on the Linux side: Wine shows it under Z:.
    const std::filesystem::path png = std::filesystem::path("Z:" + std::string(capturas)) / "ventana-webview2.png";
    std::error_code e;
    std::filesystem::remove(png, e);
    using Captura = HRESULT(STDAPICALLTYPE*)(const char*);
    const auto capturar = reinterpret_cast<Captura>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"WebView2Loader.dll"), "ZenthWebView2Captura")));
    ASSERT_NE(capturar, nullptr);
    ASSERT_EQ(capturar("ventana-webview2"), S_OK);
    ASSERT_TRUE(bombear_hasta([&] { return std::filesystem::exists(png, e); }, 40s));
    std::ifstream f(png, std::ios::binary);
    std::string firma(8, '\0');
    f.read(firma.data(), 8);
    EXPECT_EQ(firma, std::string("\x89PNG\r\n\x1a\n", 8));
    f.close();
    destruir_fuera_del_bucle(ventana);
}

// A page served for real whose every load tells the launcher over the bridge, as the launcher's
// own page does: the window's options carry the script and count what arrives.
struct PaginaConPuente {
    ServidorDePagina servidor{"<!DOCTYPE html><title>puente</title><p>contenido de la pagina</p>"};
    std::vector<std::string> mensajes;
    OpcionesVentana opciones() {
        OpcionesVentana o = opciones_en(servidor.direccion);
        o.script_inicial = "window.chrome.webview.postMessage('cargada');";
        o.origen_permitido = servidor.direccion.substr(0, servidor.direccion.find("/UI/"));
        o.al_mensaje = [this](plataforma::Ventana&, const std::string& m) { mensajes.push_back(m); };
        return o;
    }
};

// The page's own text through the bridge's other direction: the launcher evaluates, the page answers.
std::optional<std::string> texto_de_la_pagina(VentanaNativa& ventana) {
    std::optional<std::string> valor;
    bool respondida = false;
    ventana.evaluar_con_resultado("document.body.textContent",
                                  [&](std::optional<std::string> v, std::optional<std::string>) {
                                      valor = std::move(v);
                                      respondida = true;
                                  });
    if (!bombear_hasta([&] { return respondida; })) return std::nullopt;
    return valor;
}

// WebView2 shows an error page after a renderer crash and leaves the recovery to the application:
// the window reloads, the bridge's script runs again and both directions work.
TEST(VentanaWebView2, UnRendererCaidoRecargaLaPaginaYElPuenteVuelveAResponder) {
    empezar_sin_restos();
    PaginaConPuente pagina;
    pruebas::RegistroSustituto registro;
    VariableTemporal caida(L"ZENTH_WEBVIEW2_CAIDA_RENDERER_MS", L"300");
    auto ventana = std::make_unique<VentanaNativa>(pagina.opciones());
    ASSERT_TRUE(bombear_hasta([&] { return registro.contar("ProcessFailed renderer") == 1; }));
    ASSERT_TRUE(bombear_hasta([&] { return pagina.mensajes.size() >= 2; })) << "the page did not load again";
    EXPECT_EQ(registro.contar("Reload"), 1);
    EXPECT_LT(registro.buscar("ProcessFailed renderer"), registro.buscar("Reload"));
    EXPECT_EQ(texto_de_la_pagina(*ventana), "\"contenido de la pagina\"");
    EXPECT_EQ(ventana->estado().direccion, pagina.servidor.direccion);
    // The same view: nothing was created again.
    EXPECT_EQ(registro.contar("CreateCoreWebView2Controller"), 1);
    destruir_fuera_del_bucle(ventana);
}

// The browser process gone, the view is Closed: the window waits until the old process group has
// exited (BrowserProcessExited; the stand-in refuses a new view before that, as WebView2 warns it
// may) and builds a new one, whose page has the bridge again.
TEST(VentanaWebView2, SiElNavegadorTerminaSeCreaOtraVistaTrasSuSalidaYElPuenteFunciona) {
    empezar_sin_restos();
    PaginaConPuente pagina;
    pruebas::RegistroSustituto registro;
    VariableTemporal caida(L"ZENTH_WEBVIEW2_CAIDA_NAVEGADOR_MS", L"300");
    VariableTemporal salida(L"ZENTH_WEBVIEW2_SALIDA_NAVEGADOR_MS", L"1500");
    auto ventana = std::make_unique<VentanaNativa>(pagina.opciones());
    ASSERT_TRUE(bombear_hasta([&] { return registro.contar("ProcessFailed navegador") == 1; }));
    ASSERT_TRUE(bombear_hasta([&] { return pagina.mensajes.size() >= 2; })) << "no new view loaded the page";
    const int salida_vieja = registro.buscar("BrowserProcessExited fallo");
    ASSERT_GE(salida_vieja, 0);
    if (runtime_antiguo()) {
        // Without BrowserProcessExited the window cannot wait for it: it tries again while the
        // folder is refused, and the view that lives came after the old browser had gone.
        EXPECT_GE(registro.contar("CreateCoreWebView2Controller"), 2);
        EXPECT_GT(registro.contar("CreateCoreWebView2EnvironmentWithOptions"), 1);
    } else {
        EXPECT_EQ(registro.contar("CreateCoreWebView2EnvironmentWithOptions"), 2);
        EXPECT_EQ(registro.contar("CreateCoreWebView2Controller"), 2);
        const int segundo_entorno = registro.buscar("CreateCoreWebView2EnvironmentWithOptions", false,
                                                    registro.buscar("CreateCoreWebView2EnvironmentWithOptions") + 1);
        EXPECT_GT(segundo_entorno, salida_vieja) << "the new environment was created before the old browser had exited";
    }
    EXPECT_EQ(texto_de_la_pagina(*ventana), "\"contenido de la pagina\"");
    EXPECT_EQ(ventana->estado().direccion, pagina.servidor.direccion);
    destruir_fuera_del_bucle(ventana);
}

// Without a new view the window does not stay blank: it closes itself and its loop reports the
// lost engine with the reason, for start-up to tell the player.
TEST(VentanaWebView2, SiNoSePuedeRecrearLaVistaLaVentanaSeCierraYElBucleDiceElMotivo) {
    empezar_sin_restos();
    PaginaConPuente pagina;
    pruebas::RegistroSustituto registro;
    VariableTemporal caida(L"ZENTH_WEBVIEW2_CAIDA_NAVEGADOR_MS", L"301");
    VariableTemporal fallos(L"ZENTH_WEBVIEW2_FALLOS", L"entorno=0x80070005@2");
    auto ventana = std::make_unique<VentanaNativa>(pagina.opciones());
    // Should the window stay open, it is closed after a bound and the loop's plain end fails the test.
    std::mutex mutex;
    std::condition_variable cv;
    bool terminado = false;
    std::thread guardia([&] {
        std::unique_lock lock(mutex);
        if (!cv.wait_for(lock, 60s, [&] { return terminado; })) ventana->cerrar();
    });
    try {
        ventana->ejecutar_bucle();
        ADD_FAILURE() << "the loop ended as if the window had been closed";
    } catch (const MotorNoDisponible& e) {
        const std::string motivo = plataforma::win32::texto_fallo_creacion(E_ACCESSDENIED,
                                                                           plataforma::win32::carpeta_datos_webview2());
        EXPECT_NE(std::string(e.what()).find(motivo), std::string::npos) << e.what();
    }
    {
        std::lock_guard lock(mutex);
        terminado = true;
    }
    cv.notify_all();
    guardia.join();
    EXPECT_EQ(FindWindowW(L"ZenthLauncherVentana", nullptr), nullptr);
    EXPECT_EQ(registro.contar("CreateCoreWebView2EnvironmentWithOptions"), 2);
    ventana.reset();
}

// Before a self-update the window lets go of the engine and returns only once WebView2 says the
// browser's process group is gone (BrowserProcessExited), so the new launcher finds the data
// folder free; the page is not rebuilt behind it.
TEST(VentanaWebView2, SoltarElMotorEsperaALaSalidaDelNavegador) {
    empezar_sin_restos();
    PaginaConPuente pagina;
    pruebas::RegistroSustituto registro;
    VariableTemporal salida(L"ZENTH_WEBVIEW2_SALIDA_NAVEGADOR_MS", L"800");
    auto ventana = std::make_unique<VentanaNativa>(pagina.opciones());
    ASSERT_TRUE(bombear_hasta([&] { return !pagina.mensajes.empty(); }));
    std::atomic<bool> soltado{false};
    int salidas_al_volver = -1;
    std::thread hilo([&] {
        ventana->soltar_motor(20s);
        salidas_al_volver = registro.contar("BrowserProcessExited normal");
        soltado = true;
    });
    const bool a_tiempo = bombear_hasta([&] { return soltado.load(); });
    hilo.join();
    ASSERT_TRUE(a_tiempo);
    // A runtime without BrowserProcessExited cannot say; the window then does not wait.
    if (!runtime_antiguo()) {
        EXPECT_EQ(salidas_al_volver, 1) << "it returned before the browser had exited";
        EXPECT_LT(registro.buscar("Close"), registro.buscar("BrowserProcessExited normal"));
    }
    EXPECT_EQ(registro.contar("CreateCoreWebView2Controller"), 1);
    destruir_fuera_del_bucle(ventana);
}

// Creation as WebView2 advises: a failed controller is retried, each time from a new environment,
// except after ERROR_INVALID_STATE; a failed environment is not. Each failure the player cannot get
// past reaches them with its own text (the data folder named where it is the cause), no half-built
// window stays behind, and a later window still opens.
TEST(VentanaWebView2, LaCreacionSeReintentaComoAconsejaWebView2YCadaFalloTieneSuTexto) {
    empezar_sin_restos();
    struct Caso {
        const wchar_t* fallos;
        HRESULT codigo;  // S_OK: the window opens
        int entornos, controladores;
    };
    const Caso casos[] = {
        {L"controlador=0x80004005*2", S_OK, 3, 3},
        {L"controlador_completado=0x8000FFFF*2", S_OK, 3, 3},
        {L"controlador=0x80004004", E_ABORT, 3, 3},
        {L"controlador_completado=0x80004005", E_FAIL, 3, 3},
        {L"controlador=0x8007139F", HRESULT_FROM_WIN32(ERROR_INVALID_STATE), 1, 1},
        {L"controlador_completado=0x8007139F", HRESULT_FROM_WIN32(ERROR_INVALID_STATE), 1, 1},
        {L"entorno=0x80070005", E_ACCESSDENIED, 1, 0},
        {L"entorno_completado=0x80070005", E_ACCESSDENIED, 1, 0},
        {L"entorno=0x80070050", HRESULT_FROM_WIN32(ERROR_FILE_EXISTS), 1, 0},
        {L"entorno=0x80070070", HRESULT_FROM_WIN32(ERROR_DISK_FULL), 1, 0},
        {L"entorno=0x80004005", E_FAIL, 1, 0},
        {L"entorno_completado=0x80070002", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), 1, 0},
    };
    const std::filesystem::path datos = plataforma::win32::carpeta_datos_webview2();
    const std::string carpeta = texto_de_ruta(datos);
    for (const auto& c : casos) {
        SCOPED_TRACE(plataforma::win32::a_utf8(c.fallos));
        pruebas::RegistroSustituto registro;
        VariableTemporal fallos(L"ZENTH_WEBVIEW2_FALLOS", c.fallos);
        VariableTemporal retraso(L"ZENTH_WEBVIEW2_RETRASO_MS", L"50");
        try {
            auto ventana = std::make_unique<VentanaNativa>(opciones_en("about:blank"));
            EXPECT_EQ(c.codigo, S_OK) << "the window opened despite the engine's failure";
            EXPECT_TRUE(bombear_hasta([&] { return ventana->estado().direccion == "about:blank"; }));
            destruir_fuera_del_bucle(ventana);
        } catch (const MotorNoDisponible& e) {
            EXPECT_NE(c.codigo, S_OK) << e.what();
            EXPECT_EQ(std::string(e.what()), plataforma::win32::texto_fallo_creacion(c.codigo, datos));
        }
        EXPECT_EQ(FindWindowW(L"ZenthLauncherVentana", nullptr), nullptr);
        EXPECT_EQ(registro.contar("CreateCoreWebView2EnvironmentWithOptions"), c.entornos);
        EXPECT_EQ(registro.contar("CreateCoreWebView2Controller"), c.controladores);
    }

    // Each cause its own text; where the data folder is the cause, the text names it.
    struct Texto {
        HRESULT codigo;
        bool nombra_carpeta;
    };
    const Texto textos[] = {
        {E_ACCESSDENIED, true},
        {HRESULT_FROM_WIN32(ERROR_FILE_EXISTS), true},
        {HRESULT_FROM_WIN32(ERROR_DISK_FULL), true},
        {HRESULT_FROM_WIN32(ERROR_INVALID_STATE), true},
        {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), false},
        {E_FAIL, false},
    };
    std::set<std::string> distintos;
    for (const auto& t : textos) {
        const std::string texto = plataforma::win32::texto_fallo_creacion(t.codigo, datos);
        SCOPED_TRACE(texto);
        distintos.insert(texto);
        EXPECT_EQ(texto.find(carpeta) != std::string::npos, t.nombra_carpeta);
    }
    EXPECT_EQ(distintos.size(), std::size(textos));
    EXPECT_EQ(plataforma::win32::texto_fallo_creacion(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), datos),
              plataforma::win32::texto_runtime_ausente());

    auto despues = std::make_unique<VentanaNativa>(opciones_en("about:blank"));
    EXPECT_TRUE(bombear_hasta([&] { return despues->estado().direccion == "about:blank"; }));
    destruir_fuera_del_bucle(despues);
}

TEST(VentanaWebView2, SinMotorAlQueLlegarEsQueFaltaElRuntime) {
    VariableTemporal sin_puerto(L"ZENTH_WEBVIEW2_PUERTO", L"");
    try {
        VentanaNativa ventana(opciones_en("about:blank"));
        FAIL() << "the window opened without an engine";
    } catch (const MotorNoDisponible& e) {
        EXPECT_EQ(std::string(e.what()), plataforma::win32::texto_runtime_ausente());
    }
}


// --- the window as a Windows player expects it ----------------------------------------------------

HWND ventana_del_launcher() { return FindWindowW(L"ZenthLauncherVentana", nullptr); }
// The web view's own window, the child the engine puts in the launcher's.
HWND ventana_de_la_vista() { return FindWindowExW(ventana_del_launcher(), nullptr, L"ZenthWebView2SustitutoVista", nullptr); }

// The page's value of a script, as JSON, waited for on this (UI) thread; nullopt (and the reason,
// for the test's output) when it failed.
std::optional<std::string> evaluar(VentanaNativa& ventana, const std::string& script) {
    std::optional<std::string> valor;
    bool listo = false;
    ventana.evaluar_con_resultado(script, [&](std::optional<std::string> v, std::optional<std::string> error) {
        valor = std::move(v);
        if (error) ADD_FAILURE() << script << ": " << *error;
        listo = true;
    });
    if (!bombear_hasta([&] { return listo; })) ADD_FAILURE() << script << ": no answer";
    return valor;
}

std::unique_ptr<VentanaNativa> abrir_y_esperar(const ServidorDePagina& pagina) {
    auto ventana = std::make_unique<VentanaNativa>(opciones_en(pagina.direccion));
    EXPECT_TRUE(bombear_hasta([&] { return ventana->estado().direccion == pagina.direccion; }))
        << ventana->estado().direccion;
    // The address changes when the document commits; its elements come later.
    EXPECT_TRUE(bombear_hasta([&] { return evaluar(*ventana, "document.readyState") == "\"complete\""; }));
    return ventana;
}

// Everything that must hold from the page's first paint is in place before the first navigation
// starts: settings changed later would wait for the next one, and a colour set later would come
// after the white flash it is for.
TEST(VentanaWebView2, LaVistaQuedaPreparadaAntesDeLaPrimeraNavegacion) {
    pruebas::RegistroSustituto registro;
    ServidorDePagina pagina("<!DOCTYPE html><p>hola</p>");
    auto ventana = abrir_y_esperar(pagina);
    const long navegar = registro.buscar("Navigate " + pagina.direccion);
    ASSERT_GE(navegar, 0);
    // Those of later interface versions only where the runtime has them; an older one leaves them
    // at their defaults and takes the rest.
    const bool antiguo = runtime_antiguo();
    const struct {
        const char* linea;
        bool posterior;  // of a later version of its interface
    } antes[] = {
        {"put_DefaultBackgroundColor 255 12 10 22", true},  // the page's --fondo
        {"put_AllowExternalDrop 0", true},
        {"put_AreDevToolsEnabled 0", false},
        {"put_AreDefaultContextMenusEnabled 0", false},
        {"put_AreBrowserAcceleratorKeysEnabled 0", true},
        {"put_IsZoomControlEnabled 0", false},
        {"put_IsPinchZoomEnabled 0", true},
        {"put_IsSwipeNavigationEnabled 0", true},
        {"put_IsStatusBarEnabled 0", false},
        {"add_NavigationStarting", false},
        {"add_NewWindowRequested", false},
    };
    for (const auto& a : antes) {
        SCOPED_TRACE(a.linea);
        const long i = registro.buscar(a.linea);
        if (antiguo && a.posterior) {
            EXPECT_EQ(i, -1);
            continue;
        }
        EXPECT_GE(i, 0);
        EXPECT_LT(i, navegar);
    }
    // What the first navigation ran with, as the engine applied it.
    const long vigentes = registro.buscar("ajustes_vigentes", true);
    ASSERT_GE(vigentes, 0);
    const std::string aplicados = registro.lineas()[static_cast<size_t>(vigentes)];
    const std::string posterior = antiguo ? "=1" : "=0";
    for (const std::string& ajuste : std::vector<std::string>{
             "AreDevToolsEnabled=0", "AreDefaultContextMenusEnabled=0", "AreBrowserAcceleratorKeysEnabled" + posterior,
          "IsZoomControlEnabled=0", "IsPinchZoomEnabled" + posterior, "IsSwipeNavigationEnabled" + posterior,
          "IsStatusBarEnabled=0", "IsScriptEnabled=1", "IsWebMessageEnabled=1"})
        EXPECT_NE(aplicados.find(ajuste), std::string::npos) << ajuste << " in " << aplicados;

    // Before the view exists the window itself paints the same colour.
    LOGBRUSH pincel{};
    const auto fondo = reinterpret_cast<HBRUSH>(GetClassLongPtrW(ventana_del_launcher(), GCLP_HBRBACKGROUND));
    ASSERT_NE(fondo, nullptr);
    ASSERT_EQ(GetObjectW(fondo, sizeof pincel, &pincel), static_cast<int>(sizeof pincel));
    EXPECT_EQ(pincel.lbStyle, static_cast<UINT>(BS_SOLID));
    EXPECT_EQ(pincel.lbColor, RGB(12, 10, 22));
    destruir_fuera_del_bucle(ventana);
}

// The keyboard reaches the page without a click: once the view exists, and whenever the window is
// activated again.
TEST(VentanaWebView2, ElTecladoLlegaALaPaginaAlCrearlaYAlVolverALaVentana) {
    pruebas::RegistroSustituto registro;
    ServidorDePagina pagina("<!DOCTYPE html><input autofocus>");
    auto ventana = abrir_y_esperar(pagina);
    const long creado = registro.buscar("CreateCoreWebView2Controller");
    const long enfocado = registro.buscar("MoveFocus 0", false, creado);
    ASSERT_GE(creado, 0);
    EXPECT_GT(enfocado, creado);
    EXPECT_LT(enfocado, registro.buscar("Navigate " + pagina.direccion));
    EXPECT_EQ(GetFocus(), ventana_de_la_vista());

    // Another window of the player's takes the keyboard, then the launcher is activated again.
    const HWND otra = CreateWindowExW(0, L"STATIC", L"otra", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, nullptr,
                                      nullptr, nullptr, nullptr);
    ASSERT_NE(otra, nullptr);
    SetActiveWindow(otra);
    ASSERT_TRUE(bombear_hasta([&] { return GetActiveWindow() == otra; }));
    EXPECT_NE(GetFocus(), ventana_de_la_vista());
    const long antes = registro.contar("MoveFocus 0");
    SetActiveWindow(ventana_del_launcher());
    EXPECT_TRUE(bombear_hasta([&] { return registro.contar("MoveFocus 0") > antes; }));
    EXPECT_EQ(GetFocus(), ventana_de_la_vista());
    DestroyWindow(otra);
    destruir_fuera_del_bucle(ventana);
}

// The launcher's manifest makes it per-monitor DPI aware (PerMonitorV2); a window this thread
// creates meanwhile is, as the launcher's is, and its sizes are device pixels.
class ComoElLauncherEnPpp {
public:
    ComoElLauncherEnPpp() : antes_(SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) {}
    ~ComoElLauncherEnPpp() {
        if (antes_ != nullptr) SetThreadDpiAwarenessContext(antes_);
    }
    ComoElLauncherEnPpp(const ComoElLauncherEnPpp&) = delete;
    ComoElLauncherEnPpp& operator=(const ComoElLauncherEnPpp&) = delete;

private:
    DPI_AWARENESS_CONTEXT antes_;
};

// Keys as the keyboard sends them: into the input queue, for whichever window has the focus.
void teclear(const std::wstring& texto) {
    for (const wchar_t c : texto) {
        INPUT teclas[2]{};
        for (INPUT& t : teclas) {
            t.type = INPUT_KEYBOARD;
            t.ki.wScan = c;
            t.ki.dwFlags = KEYEVENTF_UNICODE;
        }
        teclas[1].ki.dwFlags |= KEYEVENTF_KEYUP;
        SendInput(2, teclas, sizeof(INPUT));
    }
}

void pulsar(WORD tecla) {
    INPUT teclas[2]{};
    for (INPUT& t : teclas) {
        t.type = INPUT_KEYBOARD;
        t.ki.wVk = tecla;
    }
    teclas[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, teclas, sizeof(INPUT));
}

// What is typed reaches the page's form without a click: right after start, and after another
// window had the keyboard and the launcher was activated again (Alt+Tab and back).
TEST(VentanaWebView2, TrasArrancarYTrasAltTabLasTeclasLleganAlFormulario) {
    const ComoElLauncherEnPpp ppp;
    ServidorDePagina pagina("<!DOCTYPE html><form><input id='nombre' autofocus><input id='otro'></form>");
    auto ventana = abrir_y_esperar(pagina);
    const HWND launcher = ventana_del_launcher();
    ASSERT_TRUE(bombear_hasta([&] { return GetForegroundWindow() == launcher; }));
    const auto nombre = [&] { return evaluar(*ventana, "document.getElementById('nombre').value"); };

    // Characters (WM_CHAR) and an editing key (WM_KEYDOWN Backspace) both arrive.
    teclear(L"Ana_P\u00e9reza");
    pulsar(VK_BACK);
    EXPECT_TRUE(bombear_hasta([&] { return nombre() == "\"Ana_P\u00e9rez\""; })) << nombre().value_or("");

    // Another window takes the keyboard: what is typed there stays there.
    const HWND otra = CreateWindowExW(0, L"EDIT", L"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 120, nullptr,
                                      nullptr, nullptr, nullptr);
    ASSERT_NE(otra, nullptr);
    SetForegroundWindow(otra);
    ASSERT_TRUE(bombear_hasta([&] { return GetForegroundWindow() == otra && GetFocus() == otra; }));
    teclear(L"x");
    wchar_t escrito[16] = {};
    EXPECT_TRUE(bombear_hasta([&] { return GetWindowTextW(otra, escrito, 16) == 1; }));
    EXPECT_EQ(std::wstring(escrito), L"x");

    // The launcher is activated again (WM_ACTIVATE): typing lands in the form's field once more.
    SetForegroundWindow(launcher);
    ASSERT_TRUE(bombear_hasta([&] { return GetForegroundWindow() == launcher; }));
    teclear(L"_2");
    EXPECT_TRUE(bombear_hasta([&] { return nombre() == "\"Ana_P\u00e9rez_2\""; })) << nombre().value_or("");
    EXPECT_EQ(evaluar(*ventana, "document.activeElement.id"), "\"nombre\"");
    DestroyWindow(otra);
    destruir_fuera_del_bucle(ventana);
}

// The page's layout viewport in device pixels (innerWidth x devicePixelRatio) and its scale.
struct MedidaPagina {
    double ancho = 0, alto = 0, escala = 0;
};
std::optional<MedidaPagina> medir_pagina(VentanaNativa& ventana) {
    const auto texto = evaluar(ventana, "`${innerWidth * devicePixelRatio} ${innerHeight * devicePixelRatio} ${devicePixelRatio}`");
    MedidaPagina m;
    if (!texto || std::sscanf(texto->c_str(), "\"%lf %lf %lf\"", &m.ancho, &m.alto, &m.escala) != 3) return std::nullopt;
    return m;
}

// The view's size and scale are the page's: after the window is resized (WM_SIZE) and after a
// monitor scale change (WM_DPICHANGED, whose proposed rectangle the window takes), the page's
// viewport times its scale is the client area, and its scale the window's DPI over 96. Wine 8 gives
// every monitor the system DPI, so here the message repeats it (ctest ventana_webview2_150 runs this
// at 144 dpi; the end-to-end test runs the built launcher at 150 %).
TEST(VentanaWebView2, LosLimitesYLaEscalaLleganALaPagina) {
    const ComoElLauncherEnPpp consciente;
    pruebas::RegistroSustituto registro;
    ServidorDePagina pagina("<!DOCTYPE html><p>hola</p>");
    auto ventana = abrir_y_esperar(pagina);
    const HWND hwnd = ventana_del_launcher();
    const UINT ppp = GetDpiForWindow(hwnd);
    std::optional<MedidaPagina> medida;
    RECT cliente{};
    // Within one CSS pixel: a fractional viewport is rounded.
    const auto coincide = [&] {
        GetClientRect(hwnd, &cliente);
        medida = medir_pagina(*ventana);
        return medida && medida->escala == ppp / 96.0 && medida->ancho == cliente.right &&
               std::abs(medida->alto - cliente.bottom) < medida->escala;
    };
    const auto explicar = [&] {
        return "client " + std::to_string(cliente.right) + "x" + std::to_string(cliente.bottom) + ", page " +
               (medida ? std::to_string(medida->ancho) + "x" + std::to_string(medida->alto) + " at " +
                             std::to_string(medida->escala)
                       : std::string("unreadable"));
    };
    const auto limites_registrados = [&] {
        return registro.buscar("put_Bounds 0 0 " + std::to_string(cliente.right) + " " + std::to_string(cliente.bottom)) >= 0;
    };
    EXPECT_TRUE(bombear_hasta(coincide)) << "at start: " << explicar();

    // The player drags the border.
    ShowWindow(hwnd, SW_RESTORE);
    SetWindowPos(hwnd, nullptr, 0, 0, 1000, 700, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_TRUE(bombear_hasta(coincide)) << "after WM_SIZE: " << explicar();
    EXPECT_TRUE(limites_registrados());

    // The window moved to another monitor: Windows proposes its rectangle at the new scale (never
    // below the window's own minimum, which at a high DPI may be the whole screen).
    MINMAXINFO limites{};
    SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limites));
    const LONG ancho = std::max(1180L, limites.ptMinTrackSize.x), alto = std::max(760L, limites.ptMinTrackSize.y);
    RECT propuesta{20, 10, 20 + ancho, 10 + alto};
    SendMessageW(hwnd, WM_DPICHANGED, MAKEWPARAM(ppp, ppp), reinterpret_cast<LPARAM>(&propuesta));
    RECT ventana_rect{};
    GetWindowRect(hwnd, &ventana_rect);
    EXPECT_EQ(ventana_rect.right - ventana_rect.left, ancho);
    EXPECT_EQ(ventana_rect.bottom - ventana_rect.top, alto);
    EXPECT_TRUE(bombear_hasta(coincide)) << "after WM_DPICHANGED: " << explicar();
    EXPECT_TRUE(limites_registrados());
    destruir_fuera_del_bucle(ventana);
}

// Minimised, the page stops rendering; restored, it shows again. Moving the window is told to the
// view (accessibility bounds, the runtime's own popups).
TEST(VentanaWebView2, MinimizarOcultaLaVistaYMoverLoNotifica) {
    pruebas::RegistroSustituto registro;
    ServidorDePagina pagina("<!DOCTYPE html><p>hola</p>");
    auto ventana = abrir_y_esperar(pagina);
    const HWND hwnd = ventana_del_launcher();

    ShowWindow(hwnd, SW_MINIMIZE);
    EXPECT_TRUE(bombear_hasta([&] { return registro.contar("put_IsVisible 0") == 1; }));
    EXPECT_FALSE(IsWindowVisible(ventana_de_la_vista()));
    ShowWindow(hwnd, SW_RESTORE);
    EXPECT_TRUE(bombear_hasta([&] { return registro.contar("put_IsVisible 1") == 1; }));
    EXPECT_TRUE(IsWindowVisible(ventana_de_la_vista()));
    EXPECT_EQ(registro.contar("put_IsVisible 0"), 1);

    const long antes = registro.contar("NotifyParentWindowPositionChanged");
    RECT r{};
    GetWindowRect(hwnd, &r);
    SetWindowPos(hwnd, nullptr, r.left + 40, r.top + 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_TRUE(bombear_hasta([&] { return registro.contar("NotifyParentWindowPositionChanged") > antes; }));
    destruir_fuera_del_bucle(ventana);
}

// The title bar's icon is the .ico's own small drawing, not the large one scaled; the window never
// gets smaller than the page's layout needs.
TEST(VentanaWebView2, IconoPequenoPropioYTamanoMinimoDeLaPagina) {
    ServidorDePagina pagina("<!DOCTYPE html><p>hola</p>");
    auto ventana = abrir_y_esperar(pagina);
    const HWND hwnd = ventana_del_launcher();

    auto lado = [](HICON icono) {
        ICONINFO info{};
        if (icono == nullptr || !GetIconInfo(icono, &info)) return -1L;
        BITMAP mapa{};
        GetObjectW(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof mapa, &mapa);
        if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
        if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
        return static_cast<long>(mapa.bmWidth);
    };
    EXPECT_EQ(lado(reinterpret_cast<HICON>(GetClassLongPtrW(hwnd, GCLP_HICONSM))), GetSystemMetrics(SM_CXSMICON));
    EXPECT_EQ(lado(reinterpret_cast<HICON>(GetClassLongPtrW(hwnd, GCLP_HICON))), GetSystemMetrics(SM_CXICON));

    // 780 x 560 of client area at 96 dpi: the page's two columns side by side, its whole height.
    const UINT ppp = GetDpiForWindow(hwnd);
    RECT minimo{0, 0, MulDiv(780, static_cast<int>(ppp), 96), MulDiv(560, static_cast<int>(ppp), 96)};
    AdjustWindowRectExForDpi(&minimo, static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)), FALSE,
                             static_cast<DWORD>(GetWindowLongW(hwnd, GWL_EXSTYLE)), ppp);
    // A screen too small for it (a bare Xvfb's 640 x 480) caps it at the work area.
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &monitor));
    MINMAXINFO limites{};
    SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limites));
    EXPECT_EQ(limites.ptMinTrackSize.x,
              std::min(minimo.right - minimo.left, monitor.rcWork.right - monitor.rcWork.left));
    EXPECT_EQ(limites.ptMinTrackSize.y,
              std::min(minimo.bottom - minimo.top, monitor.rcWork.bottom - monitor.rcWork.top));
    // Made smaller, as the player dragging its border would, it stops there.
    ShowWindow(hwnd, SW_RESTORE);
    SetWindowPos(hwnd, nullptr, 0, 0, 300, 200, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT r{};
    GetWindowRect(hwnd, &r);
    EXPECT_EQ(r.right - r.left, limites.ptMinTrackSize.x);
    EXPECT_EQ(r.bottom - r.top, limites.ptMinTrackSize.y);
    destruir_fuera_del_bucle(ventana);
}

// The addresses the player's default browser was asked to open, instead of the system's browser.
class NavegadorSustituto {
public:
    NavegadorSustituto() {
        plataforma::sustituir_navegador([this](const std::string& direccion) -> std::optional<std::string> {
            std::lock_guard lock(mutex_);
            abiertas_.push_back(direccion);
            return std::nullopt;
        });
    }
    ~NavegadorSustituto() { plataforma::sustituir_navegador(nullptr); }
    std::vector<std::string> abiertas() const {
        std::lock_guard lock(mutex_);
        return abiertas_;
    }
    bool abrio(const std::string& direccion) const {
        const auto a = abiertas();
        return std::find(a.begin(), a.end(), direccion) != a.end();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> abiertas_;
};

// Links and scripts that lead to another origin open in the player's browser; the window keeps
// the launcher's page, and no popup without the bridge ever opens. The page's own origin still
// navigates.
TEST(VentanaWebView2, OtroOrigenVaAlNavegadorYLaVentanaSeQuedaConSuPagina) {
    pruebas::RegistroSustituto registro;
    NavegadorSustituto navegador;
    ServidorDePagina pagina(R"(<!DOCTYPE html>
      <a id="fuera" href="http://127.0.0.1:1/fuera?a=1&amp;b=2">fuera</a>
      <a id="nueva" target="_blank" href="http://127.0.0.1:1/nueva">nueva</a>
      <a id="propia" href="?propia">propia</a>)");
    auto ventana = abrir_y_esperar(pagina);

    ASSERT_TRUE(evaluar(*ventana, "document.getElementById('fuera').click()"));
    EXPECT_TRUE(bombear_hasta([&] { return navegador.abrio("http://127.0.0.1:1/fuera?a=1&b=2"); }));
    EXPECT_GE(registro.buscar("NavigationStarting http://127.0.0.1:1/fuera?a=1&b=2 cancelada"), 0);
    EXPECT_EQ(evaluar(*ventana, "location.href"), "\"" + pagina.direccion + "\"");

    struct Caso {
        const char* script;
        const char* direccion;
    };
    const Caso emergentes[] = {
        {"document.getElementById('nueva').click()", "http://127.0.0.1:1/nueva"},
        {"window.open('http://127.0.0.1:1/emergente'); 0", "http://127.0.0.1:1/emergente"},
    };
    for (const auto& c : emergentes) {
        SCOPED_TRACE(c.script);
        ASSERT_TRUE(evaluar(*ventana, c.script));
        EXPECT_TRUE(bombear_hasta([&] { return navegador.abrio(c.direccion); }));
        EXPECT_GE(registro.buscar(std::string("NewWindowRequested ") + c.direccion + " manejada"), 0);
    }
    EXPECT_EQ(registro.buscar("ventana_emergente_abierta", true), -1);

    ASSERT_TRUE(evaluar(*ventana, "document.getElementById('propia').click()"));
    EXPECT_TRUE(bombear_hasta([&] { return ventana->estado().direccion == pagina.direccion + "?propia"; }))
        << ventana->estado().direccion;
    EXPECT_EQ(navegador.abiertas().size(), 3u);
    destruir_fuera_del_bucle(ventana);
}

// --- what the runtime does that a window must live with ------------------------------------------

// A page whose script holds its main thread: WebView2 reports RENDER_PROCESS_UNRESPONSIVE again and
// again (every 500 ms here) while it lasts. The window neither closes nor reloads at the first
// reports, however many come (more than the renderer crashes it would take in a minute); once the
// hang outlasts its limit it reloads the page, once, and the page is back when the script lets go.
TEST(VentanaWebView2, UnaPaginaColgadaSeRecargaUnaVezYNoCierraLaVentana) {
    empezar_sin_restos();
    pruebas::RegistroSustituto registro;
    VariableTemporal periodo(L"ZENTH_WEBVIEW2_SIN_RESPUESTA_MS", L"500");
    // Its first load blocks for longer than the window waits for a hung page, then lets go; a
    // later load does not block.
    ServidorDePagina servidor(R"(<!DOCTYPE html><title>colgada</title><script>
      if (!sessionStorage.getItem('colgada')) {
        sessionStorage.setItem('colgada', '1');
        setTimeout(() => { const fin = Date.now() + 24000; while (Date.now() < fin) {} }, 300);
      }
    </script><p>contenido</p>)");
    std::vector<std::string> cargas;
    OpcionesVentana o = opciones_en(servidor.direccion);
    o.script_inicial = "window.chrome.webview.postMessage('cargada');";
    o.origen_permitido = servidor.direccion.substr(0, servidor.direccion.find("/UI/"));
    o.al_mensaje = [&](plataforma::Ventana&, const std::string& m) { cargas.push_back(m); };
    auto ventana = std::make_unique<VentanaNativa>(o);

    ASSERT_TRUE(bombear_hasta([&] { return registro.contar("ProcessFailed sin_respuesta") >= 1; }, 60s));
    ASSERT_TRUE(bombear_hasta([&] { return registro.contar("Reload") >= 1; }, 60s))
        << "a page hung past the limit was never reloaded";
    const long recarga = registro.buscar("Reload");
    long antes_de_recargar = 0;
    for (long i = 0; i < recarga; ++i)
        if (registro.lineas()[static_cast<size_t>(i)] == "ProcessFailed sin_respuesta") ++antes_de_recargar;
    EXPECT_GT(antes_de_recargar, 5) << "reloaded at the first reports, before the hang outlasted its limit";
    EXPECT_NE(ventana_del_launcher(), nullptr) << "the window closed itself over a hung page";

    ASSERT_TRUE(bombear_hasta([&] { return cargas.size() >= 2; }, 60s))
        << "the page did not come back once its script let go";
    EXPECT_EQ(texto_de_la_pagina(*ventana), "\"contenido\"");
    EXPECT_EQ(registro.contar("Reload"), 1);
    EXPECT_NE(ventana_del_launcher(), nullptr);
    EXPECT_EQ(registro.contar("CreateCoreWebView2Controller"), 1);
    destruir_fuera_del_bucle(ventana);
}

// Runs this thread's messages one at a time until listo() holds after one of them, at most 20 s.
bool bombear_uno_a_uno_hasta(const std::function<bool()>& listo) {
    const auto limite = std::chrono::steady_clock::now() + 20s;
    while (!listo()) {
        if (std::chrono::steady_clock::now() >= limite) return false;
        MsgWaitForMultipleObjectsEx(0, nullptr, 50, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        MSG msg;
        if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) continue;
        if (msg.message == WM_QUIT) return listo();
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return true;
}

// WebView2's Close may run the thread's messages before it returns (the stand-in's does). The
// window closes its view while it is being destroyed, while it lets go of the engine (a queued
// task) and while it rebuilds the view after a browser crash: each time a close of the window and
// a task of its own queue are waiting. They run inside Close, the window comes down once, the task
// hears that the window is gone (not a half-closed view's error), and the loop ends as a plain
// close, not as a lost engine.
TEST(VentanaWebView2, CerrarElControladorPuedeBombearMensajes) {
    empezar_sin_restos();
    enum class Donde { destruccion, soltar_motor, recrear_vista };
    for (const Donde donde : {Donde::destruccion, Donde::soltar_motor, Donde::recrear_vista}) {
        SCOPED_TRACE(static_cast<int>(donde));
        PaginaConPuente pagina;
        pruebas::RegistroSustituto registro;
        std::optional<VariableTemporal> caida;
        if (donde == Donde::recrear_vista) caida.emplace(L"ZENTH_WEBVIEW2_CAIDA_NAVEGADOR_MS", L"302");
        VariableTemporal salida(L"ZENTH_WEBVIEW2_SALIDA_NAVEGADOR_MS", L"300");
        auto ventana = std::make_unique<VentanaNativa>(pagina.opciones());
        ASSERT_TRUE(bombear_hasta([&] { return !pagina.mensajes.empty(); }));
        const HWND hwnd = ventana_del_launcher();
        ASSERT_NE(hwnd, nullptr);

        std::optional<std::string> error_tarea;
        bool respondida = false;
        auto tarea = [&] {
            ventana->evaluar_con_resultado("1", [&](std::optional<std::string>, std::optional<std::string> error) {
                error_tarea = std::move(error);
                respondida = true;
            });
        };
        switch (donde) {
            case Donde::destruccion:
                // The first close destroys the window; the task and the second close wait behind it.
                PostMessageW(hwnd, WM_CLOSE, 0, 0);
                tarea();
                PostMessageW(hwnd, WM_CLOSE, 0, 0);
                break;
            case Donde::soltar_motor:
                // Queued from this thread with no wait: the window lets go of the engine in a task,
                // with the close and another task behind it.
                ventana->soltar_motor(0ms);
                PostMessageW(hwnd, WM_CLOSE, 0, 0);
                tarea();
                break;
            case Donde::recrear_vista:
                // The browser's failure has just asked for a new view; the close and the task come
                // after that request.
                ASSERT_TRUE(bombear_uno_a_uno_hasta([&] { return registro.contar("ProcessFailed navegador") == 1; }));
                PostMessageW(hwnd, WM_CLOSE, 0, 0);
                tarea();
                break;
        }
        std::mutex mutex;
        std::condition_variable cv;
        bool terminado = false;
        std::thread guardia([&] {
            std::unique_lock lock(mutex);
            if (!cv.wait_for(lock, 60s, [&] { return terminado; })) PostMessageW(hwnd, WM_QUIT, 0, 0);
        });
        try {
            ventana->ejecutar_bucle();
        } catch (const MotorNoDisponible& e) {
            ADD_FAILURE() << "the window took a close inside Close for a lost engine: " << e.what();
        }
        {
            std::lock_guard lock(mutex);
            terminado = true;
        }
        cv.notify_all();
        guardia.join();
        EXPECT_TRUE(respondida);
        EXPECT_EQ(error_tarea, std::optional<std::string>("La ventana ya no existe"));
        EXPECT_EQ(ventana_del_launcher(), nullptr);
        EXPECT_EQ(registro.contar("Close"), 1);
        const long bombeo = registro.buscar("Close bombeo", true);
        ASSERT_GE(bombeo, 0);
        EXPECT_NE(registro.lineas()[static_cast<size_t>(bombeo)], "Close bombeo 0") << "nothing ran inside Close";
        EXPECT_EQ(registro.contar("CreateCoreWebView2Controller"), 1) << "a view was built for a window being closed";
        ventana.reset();
        empezar_sin_restos();
    }
}

// The data folder is the window's to make, with every parent it lacks: the runtime makes at most the
// folder itself. When it cannot be made (here a file where a parent folder should be), the player
// is told which folder, and no engine is started.
TEST(VentanaWebView2, LaCarpetaDeDatosSeCreaConSusPadresYSiNoSePuedeSeDiceCual) {
    empezar_sin_restos();
    namespace fs = std::filesystem;
    const fs::path datos = plataforma::win32::carpeta_datos_webview2();
    const fs::path raiz = datos.parent_path();  // %LOCALAPPDATA%\ZenthLauncher
    fs::path apartada = raiz;
    apartada += ".antes-de-la-prueba";
    std::error_code e;
    fs::remove_all(apartada, e);
    const bool habia = fs::exists(raiz, e);
    if (habia) fs::rename(raiz, apartada);
    {
        SCOPED_TRACE("no parent folder");
        pruebas::RegistroSustituto registro;
        auto ventana = std::make_unique<VentanaNativa>(opciones_en("about:blank"));
        EXPECT_TRUE(bombear_hasta([&] { return ventana->estado().direccion == "about:blank"; }));
        EXPECT_TRUE(fs::is_directory(datos));
        EXPECT_EQ(registro.buscar("carpeta de datos no creada", true), -1);
        destruir_fuera_del_bucle(ventana);
    }
    fs::remove_all(raiz, e);
    std::ofstream(raiz, std::ios::binary) << "no soy una carpeta";
    {
        SCOPED_TRACE("a file where a parent folder goes");
        pruebas::RegistroSustituto registro;
        try {
            VentanaNativa ventana(opciones_en("about:blank"));
            ADD_FAILURE() << "the window opened without its data folder";
        } catch (const MotorNoDisponible& fallo) {
            EXPECT_NE(std::string(fallo.what()).find(texto_de_ruta(datos)), std::string::npos) << fallo.what();
        }
        EXPECT_EQ(registro.contar("CreateCoreWebView2EnvironmentWithOptions"), 0);
        EXPECT_EQ(ventana_del_launcher(), nullptr);
    }
    fs::remove_all(raiz, e);
    if (habia) fs::rename(apartada, raiz);
    empezar_sin_restos();
}

// The page the launcher shows without its local server is a data: address. The runtime reports a
// navigation's address as the browser keeps it (the stand-in as Chromium does: scheme in lower
// case, tabs gone, letters outside ASCII percent-encoded), and the window still takes it for its
// own page rather than cancel it.
TEST(VentanaWebView2, UnaPaginaDataSeReconocePorSuContenidoNoPorSuTexto) {
    empezar_sin_restos();
    pruebas::RegistroSustituto registro;
    NavegadorSustituto navegador;
    const std::string direccion =
        "DATA:text/html;charset=utf-8,<title>sin servidor</title><p>No se pudo iniciar el servidor\t local. \xC3\xB1</p>";
    auto ventana = std::make_unique<VentanaNativa>(opciones_en(direccion));
    ASSERT_TRUE(bombear_hasta([&] { return evaluar(*ventana, "document.title") == "\"sin servidor\""; }))
        << ventana->estado().direccion;
    const long inicio = registro.buscar("NavigationStarting data:", true);
    ASSERT_GE(inicio, 0);
    EXPECT_EQ(registro.lineas()[static_cast<size_t>(inicio)].find("cancelada"), std::string::npos)
        << registro.lineas()[static_cast<size_t>(inicio)];
    EXPECT_EQ(registro.buscar("NavigationStarting " + direccion, true), -1) << "the stand-in handed back the text as given";
    EXPECT_TRUE(navegador.abiertas().empty());
    destruir_fuera_del_bucle(ventana);
}

// A start right after another launcher of the install (its self-update, or its lock just let go)
// may find that launcher's browser still leaving the data folder: WebView2 refuses the folder
// (ERROR_INVALID_STATE) until it is gone. After such a hand-over the window tries again until the
// folder is free; on any other start the refusal is final and the player reads why.
TEST(VentanaWebView2, TrasUnRelevoLaVentanaEsperaAQueElNavegadorAnteriorSueltelaCarpeta) {
    empezar_sin_restos();
    namespace fs = std::filesystem;
    const fs::path datos = plataforma::win32::carpeta_datos_webview2();
    fs::create_directories(datos);
    // Another process's browser on the folder, exiting for 2 s more: the stand-in's marker, as that
    // process's stand-in writes it (its pid is one that has ended).
    STARTUPINFOW inicio{};
    inicio.cb = sizeof inicio;
    PROCESS_INFORMATION proceso{};
    wchar_t linea[] = L"cmd.exe /c exit 0";
    ASSERT_TRUE(CreateProcessW(nullptr, linea, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &inicio,
                               &proceso));
    WaitForSingleObject(proceso.hProcess, 20000);
    CloseHandle(proceso.hThread);
    CloseHandle(proceso.hProcess);
    auto saliendo = [&](int ms) {
        FILETIME ft;
        GetSystemTimeAsFileTime(&ft);
        const auto ahora = static_cast<long long>(((static_cast<unsigned long long>(ft.dwHighDateTime) << 32 |
                                                    ft.dwLowDateTime) -
                                                   116444736000000000ULL) /
                                                  10000);
        std::ofstream(datos / "zenth-sustituto-navegador.json", std::ios::binary | std::ios::trunc)
            << "{\"pid\":" << proceso.dwProcessId << ",\"estado\":\"saliendo\",\"hasta\":" << ahora + ms << "}";
    };
    for (const bool relevo : {false, true}) {
        SCOPED_TRACE(relevo ? "after a hand-over" : "a start of its own");
        pruebas::RegistroSustituto registro;
        saliendo(2000);
        OpcionesVentana o = opciones_en("about:blank");
        o.tras_relevo = relevo;
        try {
            auto ventana = std::make_unique<VentanaNativa>(o);
            EXPECT_TRUE(relevo) << "the window opened on a folder the runtime refused";
            EXPECT_TRUE(bombear_hasta([&] { return ventana->estado().direccion == "about:blank"; }));
            destruir_fuera_del_bucle(ventana);
        } catch (const MotorNoDisponible& e) {
            EXPECT_FALSE(relevo) << e.what();
            EXPECT_EQ(std::string(e.what()),
                      plataforma::win32::texto_fallo_creacion(HRESULT_FROM_WIN32(ERROR_INVALID_STATE), datos));
        }
        EXPECT_GE(registro.contar("carpeta de datos en uso por el navegador de otro proceso"), 1);
        EXPECT_EQ(ventana_del_launcher(), nullptr);
    }
    empezar_sin_restos();
}

}  // namespace
}  // namespace zenth
