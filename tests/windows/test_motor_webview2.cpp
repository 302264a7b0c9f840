// The window's engine on Windows as a player without it meets it. Wine has no WebView2 runtime,
// so under Wine these run the real loader (WebView2Loader.dll, copied beside this program as
// beside the launcher) down the path a Windows 10 machine without the runtime takes.
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "launcher/arranque.h"
#include "launcher/platform/aviso.h"
#include "launcher/platform/ruta_ejecutable.h"
#include "launcher/platform/win32/motor_webview2.h"
#include "launcher/platform/win32/texto_windows.h"
#include "tests/support/carpeta_temporal.h"
#include "tests/support/consola_capturada.h"
#include "tests/windows/aviso_en_pantalla.h"

namespace zenth {
namespace {

namespace fs = std::filesystem;
using plataforma::MotorNoDisponible;
using pruebas::CarpetaTemporal;
using pruebas::ConsolaCapturada;

// Both the text for a missing runtime and the text for a runtime that fails to start must contain
// this address letter for letter, so a change of address has to be made here too.
constexpr const char* PAGINA_DESCARGA = "https://developer.microsoft.com/microsoft-edge/webview2/";

struct Aviso {
    std::string titulo;
    std::string texto;
};

plataforma::OpcionesVentana opciones_del_launcher() {
    plataforma::OpcionesVentana op;
    op.titulo = TITULO_VENTANA;
    op.direccion = direccion_pagina();
    op.script_inicial = "window.prueba = 1;";
    op.canal = "zenth";
    op.origen_permitido = "http://127.0.0.1:8080";
    return op;
}

bool contiene(const std::string& texto, const std::string& parte) { return texto.find(parte) != std::string::npos; }

// Checks three results of one failed start: a null window, exactly one notice, and the same text
// on the console. The loader's presence is asserted first because without it the missing-loader
// case would be tested instead.
TEST(MotorWebView2, SinRuntimeElJugadorLeeQueFaltaYDondeConseguirloYNoHayVentana) {
    ASSERT_TRUE(fs::exists(plataforma::ruta_ejecutable().parent_path() / "WebView2Loader.dll"))
        << "the build copies the loader beside the test programs";
    // Created before the window is asked for, so that the line written during that call is
    // captured.
    ConsolaCapturada consola;
    std::vector<Aviso> avisos;
    plataforma::VentanaNativa* ventana = crear_ventana_principal(
        opciones_del_launcher(), [&](const std::string& t, const std::string& x) { avisos.push_back({t, x}); });

    EXPECT_EQ(ventana, nullptr);
    ASSERT_EQ(avisos.size(), 1u);
    EXPECT_EQ(avisos[0].titulo, TITULO_VENTANA);
    EXPECT_EQ(avisos[0].texto, plataforma::win32::texto_runtime_ausente());
    EXPECT_TRUE(contiene(avisos[0].texto, "Falta Microsoft Edge WebView2 Runtime")) << avisos[0].texto;
    EXPECT_TRUE(contiene(avisos[0].texto, PAGINA_DESCARGA)) << avisos[0].texto;
    // The support output says the same, on one tagged line.
    EXPECT_EQ(consola.lineas(), std::vector<std::string>{"[ERROR] " + avisos[0].texto});
}

TEST(MotorWebView2, CadaFormaDeFaltarNombraLoQueFaltaYDondeConseguirlo) {
    CarpetaTemporal vacia;
    try {
        plataforma::win32::cargar_motor_webview2(vacia.ruta());
        // FAIL ends the test here when nothing is thrown. An exception of another type is not
        // caught below, and gtest reports it as a failure.
        FAIL() << "no loader in an empty folder";
    } catch (const MotorNoDisponible& e) {
        EXPECT_EQ(std::string(e.what()), plataforma::win32::texto_cargador_ausente(vacia.ruta()));
        EXPECT_TRUE(contiene(e.what(), "WebView2Loader.dll"));
        EXPECT_TRUE(contiene(e.what(), "Vuelve a instalar el launcher"));
    }
    // The cast is needed because the literal is above the largest signed 32-bit value. The text
    // has to show the code as the same eight hexadecimal digits.
    const std::string no_arranca = plataforma::win32::texto_runtime_no_arranca(static_cast<HRESULT>(0x80070005));
    EXPECT_TRUE(contiene(no_arranca, "no pudo iniciarse (código 0x80070005)")) << no_arranca;
    EXPECT_TRUE(contiene(no_arranca, PAGINA_DESCARGA)) << no_arranca;
}

TEST(MotorWebView2, LosDatosDelNavegadorVanALaCarpetaLocalDelJugadorNuncaJuntoAlEjecutable) {
    const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
    ASSERT_NE(local, nullptr);
    const fs::path datos = plataforma::win32::carpeta_datos_webview2();
    EXPECT_EQ(datos, fs::path(local) / L"ZenthLauncher" / L"WebView2");
    const fs::path exe = plataforma::ruta_ejecutable().parent_path();
    // The path from the program's folder to the data folder starts with ".." when the data lies
    // outside: from C:\juego to C:\datos it is ..\datos. A folder inside would give its own name,
    // and the same folder ".". Paths on different drives have no relative form and give an empty
    // path, which also passes.
    const fs::path relativa = datos.lexically_relative(exe);
    EXPECT_TRUE(relativa.empty() || *relativa.begin() == "..") << datos << " is inside " << exe;
}

// Wine draws windows on an X display; without one a message box fails at once.
bool sin_pantalla() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    // Wine is checked as well because real Windows normally has no DISPLAY variable either, and
    // the box can be shown there.
    const bool wine = ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
    return wine && std::getenv("DISPLAY") == nullptr;
}

TEST(MotorWebView2, ElAvisoEsUnaCajaDeErrorConElTituloYElTextoQueElJugadorCierra) {
    if (sin_pantalla()) GTEST_SKIP() << "Wine without a display shows no boxes";
    const std::string texto = plataforma::win32::texto_runtime_ausente();
    // Has to exist before the box is shown, because mostrar_aviso_error blocks this thread until
    // the box is closed.
    pruebas::AvisoEnPantalla jugador(L"Zenth Roleplay - Launcher Oficial V.1.0.1");
    // Returns once the player has pressed OK.
    plataforma::mostrar_aviso_error(TITULO_VENTANA, texto);
    jugador.terminar();
    ASSERT_TRUE(jugador.texto().has_value()) << "no box with the launcher's title appeared";
    EXPECT_EQ(*jugador.texto(), plataforma::win32::a_utf16(texto));
}

}  // namespace
}  // namespace zenth
