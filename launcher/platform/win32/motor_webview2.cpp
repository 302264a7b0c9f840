#include "launcher/platform/win32/motor_webview2.h"

#include <cstdio>
#include <stdexcept>

#include <shlobj.h>

#include "launcher/platform/ventana_nativa.h"
#include "launcher/platform/win32/texto_windows.h"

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

namespace {

std::string codigo_hex(HRESULT codigo) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(codigo));
    return hex;
}

}  // namespace

std::string texto_fallo_creacion(HRESULT codigo, const fs::path& carpeta_datos) {
    const std::string carpeta = utf8(carpeta_datos);
    const std::string entre_parentesis = " (código " + codigo_hex(codigo) + ")";
    if (codigo == E_ACCESSDENIED)
        return "Windows no deja al launcher crear ni usar su carpeta de datos del navegador, " + carpeta +
               entre_parentesis + ". Comprueba que tu usuario puede escribir en ella y vuelve a abrir el launcher.";
    if (codigo == HRESULT_FROM_WIN32(ERROR_FILE_EXISTS))
        return "El launcher no puede crear su carpeta de datos del navegador, " + carpeta +
               ", porque ya hay un archivo con ese nombre" + entre_parentesis +
               ". Bórralo o cámbiale el nombre y vuelve a abrir el launcher.";
    if (codigo == HRESULT_FROM_WIN32(ERROR_DISK_FULL))
        // WebView2 gives this code when old runtime versions it could not delete fill the disk; a
        // full disk under the data folder ends the same way for the player.
        return "No queda espacio en el disco para Microsoft Edge WebView2 Runtime ni para la carpeta de datos del "
               "navegador del launcher, " +
               carpeta + entre_parentesis +
               ". Libera espacio en el disco, reinicia Windows para que se borren las versiones antiguas del runtime "
               "y vuelve a abrir el launcher.";
    if (codigo == HRESULT_FROM_WIN32(ERROR_INVALID_STATE))
        return "Otro programa está usando la carpeta de datos del navegador del launcher, " + carpeta +
               ", con otras opciones" + entre_parentesis +
               ". Cierra las demás copias del launcher, o el programa que la use, y vuelve a abrir el launcher.";
    if (codigo == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) || codigo == HRESULT_FROM_WIN32(ERROR_PRODUCT_UNINSTALLED))
        return texto_runtime_ausente();
    return texto_runtime_no_arranca(codigo);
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

std::string texto_carpeta_datos_no_creada(const fs::path& carpeta, unsigned long error) {
    return "El launcher no puede crear su carpeta de datos del navegador, " + utf8(carpeta) + " (" + texto_error(error) + "). Comprueba que esa ruta y las carpetas que la contienen son carpetas en las que tu usuario puede "
           "escribir y vuelve a abrir el launcher.";
}

void crear_carpeta_datos(const fs::path& carpeta) {
    const int resultado = SHCreateDirectoryExW(nullptr, carpeta.c_str(), nullptr);
    const DWORD atributos = GetFileAttributesW(carpeta.c_str());
    if (atributos != INVALID_FILE_ATTRIBUTES && (atributos & FILE_ATTRIBUTE_DIRECTORY) != 0) return;
    // Something of that name that is not a folder, or a folder that could not be made.
    if (atributos != INVALID_FILE_ATTRIBUTES)
        throw MotorNoDisponible(texto_fallo_creacion(HRESULT_FROM_WIN32(ERROR_FILE_EXISTS), carpeta));
    const DWORD error = resultado != ERROR_SUCCESS && resultado != ERROR_ALREADY_EXISTS && resultado != ERROR_FILE_EXISTS
                            ? static_cast<DWORD>(resultado)
                            : ERROR_PATH_NOT_FOUND;
    if (error == ERROR_ACCESS_DENIED) throw MotorNoDisponible(texto_fallo_creacion(E_ACCESSDENIED, carpeta));
    if (error == ERROR_DISK_FULL)
        throw MotorNoDisponible(texto_fallo_creacion(HRESULT_FROM_WIN32(ERROR_DISK_FULL), carpeta));
    throw MotorNoDisponible(texto_carpeta_datos_no_creada(carpeta, error));
}

}  // namespace zenth::plataforma::win32
