// The WebView2 runtime as the window finds it: the loader library shipped beside the executable,
// the runtime the player has installed, and the browser data folder.
#pragma once

#include <filesystem>
#include <string>

#include "launcher/platform/win32/webview2.h"

namespace zenth::plataforma::win32 {

// The runtime's official download page, named to the player when it is missing.
inline constexpr const char* PAGINA_DESCARGA_WEBVIEW2 = "https://developer.microsoft.com/microsoft-edge/webview2/";
inline constexpr const wchar_t* CARGADOR_WEBVIEW2 = L"WebView2Loader.dll";

using CrearEntornoWebView2 = HRESULT(STDAPICALLTYPE*)(PCWSTR carpeta_navegador, PCWSTR carpeta_datos,
                                                       ICoreWebView2EnvironmentOptions* opciones,
                                                       ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* al_crear);

struct MotorWebView2 {
    CrearEntornoWebView2 crear_entorno = nullptr;
    std::wstring version;  // of the installed runtime, as it reports it
};

// Loads the loader from `carpeta` (never from the search path, so a stray copy elsewhere is not
// picked up) and asks it for the installed runtime. Throws MotorNoDisponible with the player's
// text when the loader is missing or unusable, or when no runtime is installed.
MotorWebView2 cargar_motor_webview2(const std::filesystem::path& carpeta);

// The player's texts for each way the engine can be missing. Each names what is missing and where
// to get it.
std::string texto_cargador_ausente(const std::filesystem::path& carpeta);
std::string texto_runtime_ausente();
std::string texto_runtime_no_arranca(HRESULT codigo);

// The player's text for a failure to create the engine, by what WebView2 documents for its code:
// the browser data folder (`carpeta_datos`) unusable (no access, a file in its place, no disk
// space), the folder in use by another program with other options, the runtime not installed, and
// otherwise a runtime that would not start. Each names what to do.
std::string texto_fallo_creacion(HRESULT codigo, const std::filesystem::path& carpeta_datos);

// "%LOCALAPPDATA%\ZenthLauncher\WebView2": the browser's data (cache, cookies, local storage) is
// the player's, kept per user, and never beside the executable, whose folder may be shared or
// replaced by an update. Throws std::runtime_error when the system names no such folder.
std::filesystem::path carpeta_datos_webview2();

// Creates the browser data folder and any parent it lacks (WebView2 is not documented to create
// those). Throws MotorNoDisponible with the player's text, naming the folder, when it cannot.
void crear_carpeta_datos(const std::filesystem::path& carpeta);

// The player's text when the browser data folder `carpeta` cannot be created for the system's
// reason `error` (a Win32 error code).
std::string texto_carpeta_datos_no_creada(const std::filesystem::path& carpeta, unsigned long error);

}  // namespace zenth::plataforma::win32
