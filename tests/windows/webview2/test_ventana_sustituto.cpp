// What only the Windows window has, against the stand-in WebView2 engine (sustituto.cpp beside
// this program as WebView2Loader.dll, motor.mjs behind it). The cases the Windows window shares
// with the Linux one are tests/launcher/test_ventana.cpp, built into this same program.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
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
#include "launcher/platform/ventana_nativa.h"
#include "launcher/platform/win32/motor_webview2.h"
#include "launcher/platform/win32/texto_windows.h"
#include "launcher/servidor_local.h"
#include "launcher/texto.h"
#include "tests/support/carpeta_temporal.h"
#include "tests/support/consola_capturada.h"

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

// Runs this (UI) thread's messages until listo() holds, at most 20 s.
bool bombear_hasta(const std::function<bool()>& listo) {
    const auto limite = std::chrono::steady_clock::now() + 20s;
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

// A test that failed half-way may have left its window's quit message behind.
void sin_quit_pendiente() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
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

// The engine's screenshot of what the window shows, for tests that keep one per step.
TEST(VentanaWebView2, LaPaginaSeCapturaComoLaMuestraLaVentana) {
    const char* capturas = std::getenv("ZENTH_WEBVIEW2_CAPTURAS");
    if (capturas == nullptr) GTEST_SKIP() << "ZENTH_WEBVIEW2_CAPTURAS names no folder";
    ServidorDePagina pagina("<!DOCTYPE html><body style='background:#123456'><h1>captura</h1></body>");
    auto ventana = std::make_unique<VentanaNativa>(opciones_en(pagina.direccion));
    ASSERT_TRUE(bombear_hasta([&] { return ventana->estado().direccion == pagina.direccion; }));

    // The folder is the engine's, on the Linux side: Wine shows it under Z:.
    const std::filesystem::path png = std::filesystem::path("Z:" + std::string(capturas)) / "ventana-webview2.png";
    std::error_code e;
    std::filesystem::remove(png, e);
    using Captura = HRESULT(STDAPICALLTYPE*)(const char*);
    const auto capturar = reinterpret_cast<Captura>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"WebView2Loader.dll"), "ZenthWebView2Captura")));
    ASSERT_NE(capturar, nullptr);
    ASSERT_EQ(capturar("ventana-webview2"), S_OK);
    ASSERT_TRUE(bombear_hasta([&] { return std::filesystem::exists(png, e); }));
    std::ifstream f(png, std::ios::binary);
    std::string firma(8, '\0');
    f.read(firma.data(), 8);
    EXPECT_EQ(firma, std::string("\x89PNG\r\n\x1a\n", 8));
    f.close();
    destruir_fuera_del_bucle(ventana);
}

// The stand-in's record of what the window called ($ZENTH_WEBVIEW2_REGISTRO), one file per use.
class Registro {
public:
    Registro() : variable_(L"ZENTH_WEBVIEW2_REGISTRO", (carpeta_ / "registro.txt").wstring()) {}
    std::vector<std::string> lineas() const {
        std::vector<std::string> r;
        std::ifstream f(carpeta_ / "registro.txt");
        for (std::string l; std::getline(f, l);) r.push_back(l);
        return r;
    }
    int cuenta(const std::string& linea) const {
        int n = 0;
        for (const auto& l : lineas()) n += l == linea;
        return n;
    }
    // Where the first line equal to `linea` stands, from `desde` on; -1 when there is none.
    int posicion(const std::string& linea, int desde = 0) const {
        const auto ls = lineas();
        for (int i = desde; i < static_cast<int>(ls.size()); ++i)
            if (ls[static_cast<size_t>(i)] == linea) return i;
        return -1;
    }

private:
    CarpetaTemporal carpeta_;
    VariableTemporal variable_;
};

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
    sin_quit_pendiente();
    PaginaConPuente pagina;
    Registro registro;
    VariableTemporal caida(L"ZENTH_WEBVIEW2_CAIDA_RENDERER_MS", L"300");
    auto ventana = std::make_unique<VentanaNativa>(pagina.opciones());
    ASSERT_TRUE(bombear_hasta([&] { return registro.cuenta("ProcessFailed renderer") == 1; }));
    ASSERT_TRUE(bombear_hasta([&] { return pagina.mensajes.size() >= 2; })) << "the page did not load again";
    EXPECT_EQ(registro.cuenta("Reload"), 1);
    EXPECT_LT(registro.posicion("ProcessFailed renderer"), registro.posicion("Reload"));
    EXPECT_EQ(texto_de_la_pagina(*ventana), "\"contenido de la pagina\"");
    EXPECT_EQ(ventana->estado().direccion, pagina.servidor.direccion);
    // The same view: nothing was created again.
    EXPECT_EQ(registro.cuenta("CreateCoreWebView2Controller"), 1);
    destruir_fuera_del_bucle(ventana);
}

// The browser process gone, the view is Closed: the window waits until the old process group has
// exited (BrowserProcessExited; the stand-in refuses a new view before that, as WebView2 warns it
// may) and builds a new one, whose page has the bridge again.
TEST(VentanaWebView2, SiElNavegadorTerminaSeCreaOtraVistaTrasSuSalidaYElPuenteFunciona) {
    sin_quit_pendiente();
    PaginaConPuente pagina;
    Registro registro;
    VariableTemporal caida(L"ZENTH_WEBVIEW2_CAIDA_NAVEGADOR_MS", L"300");
    VariableTemporal salida(L"ZENTH_WEBVIEW2_SALIDA_NAVEGADOR_MS", L"1500");
    auto ventana = std::make_unique<VentanaNativa>(pagina.opciones());
    ASSERT_TRUE(bombear_hasta([&] { return registro.cuenta("ProcessFailed navegador") == 1; }));
    ASSERT_TRUE(bombear_hasta([&] { return pagina.mensajes.size() >= 2; })) << "no new view loaded the page";
    const int salida_vieja = registro.posicion("BrowserProcessExited fallo");
    ASSERT_GE(salida_vieja, 0);
    EXPECT_EQ(registro.cuenta("CreateCoreWebView2EnvironmentWithOptions"), 2);
    EXPECT_EQ(registro.cuenta("CreateCoreWebView2Controller"), 2);
    const int segundo_entorno = registro.posicion("CreateCoreWebView2EnvironmentWithOptions",
                                                  registro.posicion("CreateCoreWebView2EnvironmentWithOptions") + 1);
    EXPECT_GT(segundo_entorno, salida_vieja) << "the new environment was created before the old browser had exited";
    EXPECT_EQ(texto_de_la_pagina(*ventana), "\"contenido de la pagina\"");
    EXPECT_EQ(ventana->estado().direccion, pagina.servidor.direccion);
    destruir_fuera_del_bucle(ventana);
}

// Without a new view the window does not stay blank: it closes itself and its loop reports the
// lost engine with the reason, for start-up to tell the player.
TEST(VentanaWebView2, SiNoSePuedeRecrearLaVistaLaVentanaSeCierraYElBucleDiceElMotivo) {
    sin_quit_pendiente();
    PaginaConPuente pagina;
    Registro registro;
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
    EXPECT_EQ(registro.cuenta("CreateCoreWebView2EnvironmentWithOptions"), 2);
    ventana.reset();
}

// Before a self-update the window lets go of the engine and returns only once WebView2 says the
// browser's process group is gone (BrowserProcessExited), so the new launcher finds the data
// folder free; the page is not rebuilt behind it.
TEST(VentanaWebView2, SoltarElMotorEsperaALaSalidaDelNavegador) {
    sin_quit_pendiente();
    PaginaConPuente pagina;
    Registro registro;
    VariableTemporal salida(L"ZENTH_WEBVIEW2_SALIDA_NAVEGADOR_MS", L"800");
    auto ventana = std::make_unique<VentanaNativa>(pagina.opciones());
    ASSERT_TRUE(bombear_hasta([&] { return !pagina.mensajes.empty(); }));
    std::atomic<bool> soltado{false};
    int salidas_al_volver = -1;
    std::thread hilo([&] {
        ventana->soltar_motor(20s);
        salidas_al_volver = registro.cuenta("BrowserProcessExited normal");
        soltado = true;
    });
    const bool a_tiempo = bombear_hasta([&] { return soltado.load(); });
    hilo.join();
    ASSERT_TRUE(a_tiempo);
    EXPECT_EQ(salidas_al_volver, 1) << "it returned before the browser had exited";
    EXPECT_LT(registro.posicion("Close"), registro.posicion("BrowserProcessExited normal"));
    EXPECT_EQ(registro.cuenta("CreateCoreWebView2Controller"), 1);
    destruir_fuera_del_bucle(ventana);
}

// Creation as WebView2 advises: a failed controller is retried, each time from a new environment,
// except after ERROR_INVALID_STATE; a failed environment is not. Each failure the player cannot get
// past reaches them with its own text (the data folder named where it is the cause), no half-built
// window stays behind, and a later window still opens.
TEST(VentanaWebView2, LaCreacionSeReintentaComoAconsejaWebView2YCadaFalloTieneSuTexto) {
    sin_quit_pendiente();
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
        Registro registro;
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
        EXPECT_EQ(registro.cuenta("CreateCoreWebView2EnvironmentWithOptions"), c.entornos);
        EXPECT_EQ(registro.cuenta("CreateCoreWebView2Controller"), c.controladores);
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

}  // namespace
}  // namespace zenth
