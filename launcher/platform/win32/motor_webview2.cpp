#include "launcher/platform/win32/motor_webview2.h"

#include <cstdio>
#include <stdexcept>

#include <shlobj.h>

#include "launcher/platform/ventana_nativa.h"

namespace zenth::plataforma::win32 {
namespace fs = std::filesystem;

namespace {

std::string utf8(const fs::path& ruta) {
    const auto u8 = ruta.u8string();
    return std::string(u8.begin(), u8.end());
}

}  // namespace

std::string texto_cargador_ausente(const fs::path& carpeta) {
    return "Falta el archivo WebView2Loader.dll junto a zenth-launcher.exe (en " + utf8(carpeta) +
           "). Vuelve a instalar el launcher para recuperarlo.";
}

std::string texto_runtime_ausente() {
    // Appended piece by piece: GCC 12 warns falsely (-Warray-bounds) on a chain of `+` that starts
    // with a temporary string this long.
    std::string texto =
        "Falta Microsoft Edge WebView2 Runtime, el componente de Windows con el que el launcher muestra "
        "su ventana. Descárgalo gratis de su página oficial, ";
    texto += PAGINA_DESCARGA_WEBVIEW2;
    texto += ", instálalo y vuelve a abrir el launcher.";
    return texto;
}

std::string texto_runtime_no_arranca(HRESULT codigo) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(codigo));
    return std::string("Microsoft Edge WebView2 Runtime no pudo iniciarse (código ") + hex +
           "). Reinstálalo desde su página oficial, " + PAGINA_DESCARGA_WEBVIEW2 + ", y vuelve a abrir el launcher.";
}

MotorWebView2 cargar_motor_webview2(const fs::path& carpeta) {
    const fs::path ruta = carpeta / CARGADOR_WEBVIEW2;
    // Only this file: LOAD_WITH_ALTERED_SEARCH_PATH makes its own dependencies resolve beside it
    // too, and a bare name is never searched for. Kept loaded for the life of the process.
    HMODULE modulo = LoadLibraryExW(ruta.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (modulo == nullptr) throw MotorNoDisponible(texto_cargador_ausente(carpeta));

    using VersionDisponible = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);
    const auto version_disponible = reinterpret_cast<VersionDisponible>(
        reinterpret_cast<void*>(GetProcAddress(modulo, "GetAvailableCoreWebView2BrowserVersionString")));
    MotorWebView2 motor;
    motor.crear_entorno = reinterpret_cast<CrearEntornoWebView2>(
        reinterpret_cast<void*>(GetProcAddress(modulo, "CreateCoreWebView2EnvironmentWithOptions")));
    if (version_disponible == nullptr || motor.crear_entorno == nullptr)
        throw MotorNoDisponible(texto_cargador_ausente(carpeta));

    LPWSTR version = nullptr;
    const HRESULT hr = version_disponible(nullptr, &version);
    if (version != nullptr) {
        motor.version = version;
        CoTaskMemFree(version);
    }
    // No runtime answers with an error (file not found) or, on some versions, success and no text.
    if (FAILED(hr) || motor.version.empty()) throw MotorNoDisponible(texto_runtime_ausente());
    return motor;
}

fs::path carpeta_datos_webview2() {
    PWSTR local = nullptr;
    const HRESULT hr = SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &local);
    fs::path carpeta;
    if (SUCCEEDED(hr) && local != nullptr) carpeta = local;
    CoTaskMemFree(local);
    if (carpeta.empty())
        throw std::runtime_error("Windows no indica la carpeta de datos locales del usuario (LOCALAPPDATA)");
    return carpeta / L"ZenthLauncher" / L"WebView2";
}

}  // namespace zenth::plataforma::win32
