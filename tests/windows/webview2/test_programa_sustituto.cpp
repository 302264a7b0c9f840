// The built zenth-launcher.exe, copied with the stand-in WebView2 engine in place of the loader it
// ships with: every way the engine can fail to start, and the engine lost while the window is
// open, reach the player as a message box with that failure's own text (the same text on an
// "[ERROR] " console line) and end the program with exit code 1.
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "launcher/constantes.h"
#include "launcher/platform/win32/motor_webview2.h"
#include "launcher/platform/win32/texto_windows.h"
#include "launcher/base/texto.h"
#include "tests/support/carpeta_temporal.h"
#include "tests/support/proceso_hijo.h"
#include "tests/windows/aviso_en_pantalla.h"

namespace zenth {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The stand-in loaded by this program, found beside it.
fs::path cargador_sustituto() {
    wchar_t ruta[MAX_PATH * 4];
    // A null module handle asks for the path of the running executable. The returned length
    // excludes the terminating null, so the wide string is built from exactly n characters.
    const DWORD n = GetModuleFileNameW(nullptr, ruta, static_cast<DWORD>(std::size(ruta)));
    return fs::path(std::wstring(ruta, n)).parent_path() / L"WebView2Loader.dll";
}

TEST(LauncherConSustituto, CadaFalloDelMotorDaSuAvisoYTerminaConCodigo1) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "Wine shows no message box without an X display";
    pruebas::CarpetaTemporal tmp;
    const fs::path carpeta = tmp / "launcher";
    fs::copy(ZENTH_DIST_DIR, carpeta, fs::copy_options::recursive);
    // The copied build already holds a loader under this name; without overwrite_existing,
    // copy_file would throw. Only the temporary copy changes, not ZENTH_DIST_DIR.
    fs::copy_file(cargador_sustituto(), carpeta / "WebView2Loader.dll", fs::copy_options::overwrite_existing);
    const fs::path datos = plataforma::win32::carpeta_datos_webview2();
    // Expected text for a lost browser that cannot be reopened: a fixed sentence followed by the
    // same creation-failure text the other cases use for that code.
    auto texto_perdido = [&](HRESULT codigo) {
        return "El navegador de la ventana del launcher dejó de funcionar y no se pudo volver a abrir. " +
               plataforma::win32::texto_fallo_creacion(codigo, datos);
    };

    struct Caso {
        const char* nombre;
        const wchar_t* fallos;
        const wchar_t* caida_navegador;  // empty: none
        std::string texto;
    };
    // Each row pairs an injected HRESULT with the text built from the same code. Win32 errors are
    // wrapped as 0x80070000 plus the code: 0x80070050 carries 0x50 = 80, ERROR_FILE_EXISTS, and
    // 0x8007139F carries 0x139F = 5023, ERROR_INVALID_STATE.
    const Caso casos[] = {
        {"sin runtime", L"version=0x80070002", L"", plataforma::win32::texto_runtime_ausente()},
        {"carpeta sin permiso", L"entorno=0x80070005", L"",
         plataforma::win32::texto_fallo_creacion(E_ACCESSDENIED, datos)},
        {"archivo en lugar de la carpeta", L"entorno_completado=0x80070050", L"",
         plataforma::win32::texto_fallo_creacion(HRESULT_FROM_WIN32(ERROR_FILE_EXISTS), datos)},
        {"disco lleno", L"entorno=0x80070070", L"",
         plataforma::win32::texto_fallo_creacion(HRESULT_FROM_WIN32(ERROR_DISK_FULL), datos)},
        {"runtime que no arranca", L"entorno=0x80004005", L"", plataforma::win32::texto_runtime_no_arranca(E_FAIL)},
        {"carpeta usada con otras opciones", L"controlador_completado=0x8007139F", L"",
         plataforma::win32::texto_fallo_creacion(HRESULT_FROM_WIN32(ERROR_INVALID_STATE), datos)},
        {"controlador que nunca se crea", L"controlador=0x8000FFFF", L"",
         plataforma::win32::texto_runtime_no_arranca(E_UNEXPECTED)},
        {"navegador perdido sin vuelta", L"entorno=0x80070005@2", L"500", texto_perdido(E_ACCESSDENIED)},
    };
    // Collects the expected texts; a repeated one is stored once, leaving the set smaller than the
    // table at the final check.
    std::set<std::string> textos;
    int n = 0;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        textos.insert(c.texto);
        SetEnvironmentVariableW(L"ZENTH_WEBVIEW2_FALLOS", c.fallos);
        // A null value deletes the variable, so a case with an empty caida_navegador runs without
        // it instead of with an empty one.
        SetEnvironmentVariableW(L"ZENTH_WEBVIEW2_CAIDA_NAVEGADOR_MS", *c.caida_navegador ? c.caida_navegador : nullptr);
        const std::string base = std::to_string(++n);
        std::optional<int> codigo;
        // Started before the launcher so the box is watched for from the beginning: this thread is
        // about to block in esperar_fin.
        pruebas::AvisoEnPantalla jugador(plataforma::win32::a_utf16(TITULO_VENTANA), 120s);
        {
            pruebas::ProcesoHijo launcher({texto_de_ruta(carpeta / "zenth-launcher.exe")}, tmp.ruta(),
                                          tmp / ("salida" + base + ".txt"), tmp / ("errores" + base + ".txt"));
            // The result outlives the child's scope. If it stays empty, the comparison with 1
            // below fails too, so a launcher that never ends cannot pass.
            codigo = launcher.esperar_fin(120s);
        }
        jugador.terminar();
        // Cleared before the checks, because a failing ASSERT_TRUE returns from the test at once
        // and would leave the variables set for later tests in this process.
        SetEnvironmentVariableW(L"ZENTH_WEBVIEW2_FALLOS", nullptr);
        SetEnvironmentVariableW(L"ZENTH_WEBVIEW2_CAIDA_NAVEGADOR_MS", nullptr);

        EXPECT_EQ(codigo, 1);
        // Must stay an ASSERT: the next line dereferences the optional.
        ASSERT_TRUE(jugador.texto().has_value()) << "no message box with the launcher's title";
        EXPECT_EQ(*jugador.texto(), plataforma::win32::a_utf16(c.texto));
        const std::string salida = pruebas::leer_archivo(tmp / ("salida" + base + ".txt"));
        EXPECT_NE(salida.find("[ERROR] " + c.texto), std::string::npos) << salida;
    }
    EXPECT_EQ(textos.size(), std::size(casos)) << "two failures share a text";
}

}  // namespace
}  // namespace zenth
