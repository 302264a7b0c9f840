// A second Windows process for the tests that need one started afresh: what the system decided at
// its start (the ANSI code page follows LANG under Wine) is what is being checked.
//   ayudante ruta-legada   prints {"acp": GetACP(), "ruta": LauncherAPI::obtener_ruta_gta()} for
//                          the "config.json" of the working directory.
//   ayudante ventana-launcher
//                          stands in for a running launcher with a window, which Wine cannot give
//                          the real one (no WebView2): takes the lock of its own folder, as the
//                          launcher does, shows a minimised window of the launcher's class, prints
//                          "lista" and runs its message loop until the window is closed (or 2 min).
//   ayudante retener RUTA  holds the file open as a running game holds its files (read, shared for
//                          reading only: no other process may delete or move it), prints "lista" and
//                          waits until it is ended (or 2 min).
//   ayudante whitelist URL prints {"ok": bool, "tipo": TipoFallo as a number, "descripcion": text}
//                          for the whitelist request to the service at URL with no CA file, that
//                          is trusting the system's store as this new process finds it.
//   ayudante sha256 TEXTO  prints the launcher's SHA-256 of the text, or "fallo", from a process
//                          whose OpenSSL starts with this process's environment.
#include <chrono>
#include <cstdio>
#include <string>

#include <windows.h>
#include <shellapi.h>

#include <nlohmann/json.hpp>

#include "launcher/api/launcher_api.h"
#include "launcher/base/sha256.h"
#include "launcher/platform/instancia_unica.h"
#include "launcher/platform/ruta_ejecutable.h"
#include "launcher/platform/win32/clase_ventana.h"
#include "launcher/web/cliente_web.h"

namespace {

LRESULT CALLBACK procedimiento(HWND hwnd, UINT mensaje, WPARAM wparam, LPARAM lparam) {
    if (mensaje == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, mensaje, wparam, lparam);
}

int ventana_launcher() {
    using namespace std::chrono_literals;
    auto toma = zenth::plataforma::tomar_instancia_unica(zenth::plataforma::ruta_ejecutable().parent_path(), 3s);
    if (toma.resultado != zenth::plataforma::TomaInstancia::Resultado::Tomada) {
        std::printf("sin bloqueo: %s\n", toma.motivo.c_str());
        return 3;
    }
    WNDCLASSEXW clase{};
    clase.cbSize = sizeof clase;
    clase.lpfnWndProc = procedimiento;
    clase.hInstance = GetModuleHandleW(nullptr);
    clase.lpszClassName = zenth::plataforma::win32::CLASE_VENTANA_LAUNCHER;
    RegisterClassExW(&clase);
    HWND ventana = CreateWindowExW(0, clase.lpszClassName, L"ayudante", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                   CW_USEDEFAULT, 400, 300, nullptr, nullptr, clase.hInstance, nullptr);
    if (ventana == nullptr) return 4;
    ShowWindow(ventana, SW_SHOWMINIMIZED);
    SetTimer(ventana, 1, 120000, [](HWND h, UINT, UINT_PTR, DWORD) { DestroyWindow(h); });
    std::printf("lista\n");
    std::fflush(stdout);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}

int retener() {
    // The path as it was given, whatever the ANSI code page makes of argv.
    int n = 0;
    wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &n);
    if (args == nullptr || n != 3) return 2;
    const std::wstring ruta = args[2];
    LocalFree(args);
    const HANDLE h = CreateFileW(ruta.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        std::printf("no se pudo abrir: %lu\n", GetLastError());
        return 3;
    }
    std::printf("lista\n");
    std::fflush(stdout);
    Sleep(120000);
    CloseHandle(h);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "ruta-legada") {
        zenth::LauncherAPI api(nullptr, zenth::OpcionesLauncher{});
        const nlohmann::json salida = {{"acp", GetACP()}, {"ruta", api.obtener_ruta_gta()}};
        std::printf("%s\n", salida.dump().c_str());
        return 0;
    }
    if (argc == 2 && std::string(argv[1]) == "ventana-launcher") return ventana_launcher();
    if (argc == 3 && std::string(argv[1]) == "retener") return retener();
    if (argc == 3 && std::string(argv[1]) == "sha256") {
        std::printf("%s\n", zenth::sha256_hex(argv[2]).value_or("fallo").c_str());
        return 0;
    }
    if (argc == 3 && std::string(argv[1]) == "whitelist") {
        zenth::Despliegue d;
        d.WEB_BASE_URL = argv[2];
        d.CA_CERTIFICADOS.clear();
        const auto r = zenth::web::pedir_whitelist(d, std::chrono::seconds(10));
        nlohmann::json salida = {{"ok", r.ok()}};
        if (!r.ok()) {
            salida["tipo"] = static_cast<int>(r.fallo().tipo);
            salida["descripcion"] = r.fallo().descripcion;
        }
        std::printf("%s\n", salida.dump().c_str());
        return 0;
    }
    return 2;
}
