// What only the Windows window has, against the stand-in WebView2 engine (sustituto.cpp beside
// this program as WebView2Loader.dll, motor.mjs behind it). The cases the Windows window shares
// with the Linux one are tests/launcher/test_ventana.cpp, built into this same program.
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "launcher/api/launcher_api.h"
#include "launcher/platform/ventana_nativa.h"
#include "launcher/platform/win32/motor_webview2.h"
#include "launcher/servidor_local.h"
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

// Every step of the engine's start-up can fail; each failure reaches the player as the engine's
// own error (with its code), no half-built window stays behind, and a later window still opens.
TEST(VentanaWebView2, CadaFalloAlCrearElMotorLlegaComoMotorNoDisponible) {
    struct Caso {
        const wchar_t* fallos;
        const char* codigo;
    };
    const Caso casos[] = {
        {L"entorno=0x80004005", "0x80004005"},
        {L"entorno_completado=0x80070005", "0x80070005"},
        {L"controlador=0x8007139F", "0x8007139F"},
        {L"controlador_completado=0x8000FFFF", "0x8000FFFF"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.codigo);
        VariableTemporal fallos(L"ZENTH_WEBVIEW2_FALLOS", c.fallos);
        VariableTemporal retraso(L"ZENTH_WEBVIEW2_RETRASO_MS", L"200");
        try {
            VentanaNativa ventana(opciones_en("about:blank"));
            ADD_FAILURE() << "the window opened despite the engine's failure";
        } catch (const MotorNoDisponible& e) {
            EXPECT_EQ(std::string(e.what()), plataforma::win32::texto_runtime_no_arranca(
                                                  static_cast<HRESULT>(std::stoul(c.codigo, nullptr, 16))));
        }
        EXPECT_EQ(FindWindowW(L"ZenthLauncherVentana", nullptr), nullptr);
    }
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
