// The main window on Windows: a Win32 window hosting a Microsoft Edge WebView2 control.
//
// The window and WebView2 may only be touched from the thread that created them, a COM
// single-threaded apartment that runs the message loop. Every request from another thread goes
// through en_hilo_ui: a queue of tasks and one posted message that makes the window procedure run
// them. Scripts the page evaluates, answers to the page's calls and closing the window all pass
// there; the page's own messages arrive as WebView2 events, already on this thread.
#include "launcher/platform/ventana_nativa.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

#include <wrl/client.h>

#include "launcher/platform/hilo.h"
#include "launcher/base/origen.h"
#include "launcher/platform/navegador.h"
#include "launcher/platform/win32/clase_ventana.h"
#include "launcher/platform/win32/motor_webview2.h"
#include "launcher/platform/win32/texto_windows.h"
#include "launcher/platform/win32/webview2.h"

namespace zenth::plataforma {
namespace {

using Microsoft::WRL::ComPtr;

constexpr const char* VENTANA_CERRADA = "La ventana ya no existe";
constexpr const wchar_t* CLASE_VENTANA = win32::CLASE_VENTANA_LAUNCHER;
// Posted to the window when the task queue has work.
constexpr UINT MENSAJE_TAREAS = WM_APP + 1;
// The runtime starts its browser processes while the window waits; on a slow first start this
// takes seconds. Past this bound the runtime is taken as unable to start.
constexpr std::chrono::seconds LIMITE_ARRANQUE_MOTOR{60};
// Posted by WebView2's ProcessFailed handler, whose work must not run inside it (a nested message
// loop or a new view created there is reentrancy WebView2 does not support).
constexpr UINT MENSAJE_RECARGAR_PAGINA = WM_APP + 20;
constexpr UINT MENSAJE_RECREAR_VISTA = WM_APP + 21;
// WebView2 asks for a failed controller creation to be retried (never after ERROR_INVALID_STATE):
// this many attempts in all, the pause doubling after each.
constexpr int INTENTOS_CREACION = 3;
constexpr std::chrono::milliseconds PAUSA_PRIMER_REINTENTO{250};
// After its browser process died, how long the window waits for the old process group to be gone
// before it creates the web view anew.
constexpr std::chrono::seconds LIMITE_SALIDA_NAVEGADOR{10};
// A page whose renderer keeps dying is not reloaded for ever: past this many reloads within the
// period the engine counts as lost.
constexpr int RECARGAS_MAXIMAS = 5;
constexpr std::chrono::seconds PERIODO_RECARGAS{60};
// WebView2 says RENDER_PROCESS_UNRESPONSIVE again every few seconds while the page's main thread is
// blocked. A page hung this long is reloaded, once per hang; a hang ends when the reports stop for
// FIN_PAGINA_COLGADA (twice the period of the vendor's own example, 15 s).
constexpr UINT MENSAJE_PAGINA_COLGADA = WM_APP + 22;
constexpr std::chrono::seconds LIMITE_PAGINA_COLGADA{15};
constexpr std::chrono::seconds FIN_PAGINA_COLGADA{30};
// A start that follows another launcher's hand-over (a self-update, or a lock whose holder just
// ended): that launcher's browser may still be leaving the data folder, and WebView2 refuses the
// folder meanwhile (ERROR_INVALID_STATE). Creation is tried again, this often, for this long.
constexpr std::chrono::seconds LIMITE_CARPETA_OCUPADA{10};
constexpr std::chrono::milliseconds PAUSA_CARPETA_OCUPADA{500};
constexpr int PPP_BASE = 96;
// The page's own background (UI/estilos.css, --fondo): the window and the web view show it until
// the page paints, instead of a white flash on a dark launcher.
constexpr BYTE FONDO_R = 0x0c, FONDO_G = 0x0a, FONDO_B = 0x16;
// The smallest client area, in 96-dpi units, that the page's layout fills without cutting: its two
// columns with their gap and margins (UI/estilos.css, .contenido) and its shortest content height.
constexpr int ANCHO_MINIMO = 780;
constexpr int ALTO_MINIMO = 560;

using win32::a_utf16;

std::string utf8(const wchar_t* texto) { return texto != nullptr ? win32::a_utf8(texto) : std::string(); }

// Takes a COM-allocated text out of an out-parameter, freeing it.
std::string tomar_texto(LPWSTR texto) {
    std::string t = utf8(texto);
    CoTaskMemFree(texto);
    return t;
}

std::string texto_error(HRESULT codigo) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(codigo));
    return std::string("WebView2 respondió con el error ") + hex;
}

// The failure's text for a script that threw: "Error: message" for an Error, the thrown value's
// JSON for anything else (`throw 'x'` has neither name nor message).
std::string texto_excepcion(ICoreWebView2ScriptException* excepcion) {
    std::string nombre, mensaje, json;
    if (excepcion != nullptr) {
        LPWSTR t = nullptr;
        if (SUCCEEDED(excepcion->get_Name(&t))) nombre = tomar_texto(t);
        t = nullptr;
        if (SUCCEEDED(excepcion->get_Message(&t))) mensaje = tomar_texto(t);
        t = nullptr;
        if (nombre.empty() && mensaje.empty() && SUCCEEDED(excepcion->get_ToJson(&t))) json = tomar_texto(t);
    }
    if (!nombre.empty() && !mensaje.empty()) return nombre + ": " + mensaje;
    if (!nombre.empty() || !mensaje.empty()) return nombre + mensaje;
    return "El script lanzó una excepción" + (json.empty() ? std::string() : ": " + json);
}

// Leaves the window: the address goes to the player's default browser, on a thread of its own so
// that the shell never runs inside a WebView2 event (nor holds up the window). Only http and https
// are passed on; anything else (a dropped file, another program's protocol) goes nowhere.
void abrir_fuera(const std::string& direccion) {
    if (!es_direccion_web(direccion)) return;
    try {
        lanzar_hilo_independiente([direccion] { abrir_en_navegador(direccion); });
    } catch (...) {
    }
}

// A COM object for one of WebView2's two-argument callback interfaces, calling a C++ function.
// WebView2 calls these back on the UI thread; the count is still atomic because the runtime may
// release its reference from elsewhere.
template <typename Interfaz, typename A, typename B>
class Manejador final : public Interfaz {
public:
    Manejador(const IID& iid, std::function<HRESULT(A, B)> funcion) : iid_(iid), funcion_(std::move(funcion)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** objeto) override {
        if (objeto == nullptr) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, iid_)) {
            *objeto = static_cast<Interfaz*>(this);
            AddRef();
            return S_OK;
        }
        *objeto = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++referencias_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG quedan = --referencias_;
        if (quedan == 0) delete this;
        return quedan;
    }
    HRESULT STDMETHODCALLTYPE Invoke(A a, B b) override {
        try {
            return funcion_ ? funcion_(a, b) : S_OK;
        } catch (...) {
            // Nothing may unwind into the runtime's frames.
            return S_OK;
        }
    }

private:
    std::atomic<ULONG> referencias_{1};
    const IID& iid_;
    std::function<HRESULT(A, B)> funcion_;
};

template <typename Interfaz, typename A, typename B>
ComPtr<Interfaz> manejador(const IID& iid, std::function<HRESULT(A, B)> funcion) {
    ComPtr<Interfaz> m;
    m.Attach(new Manejador<Interfaz, A, B>(iid, std::move(funcion)));
    return m;
}

// A later version of a WebView2 interface, or null when the runtime is older.
template <typename Interfaz>
ComPtr<Interfaz> consultar(IUnknown* objeto, const IID& iid) {
    ComPtr<Interfaz> version;
    if (objeto == nullptr || FAILED(objeto->QueryInterface(iid, reinterpret_cast<void**>(version.GetAddressOf()))))
        return nullptr;
    return version;
}

UINT ppp_de(HWND ventana) {
    const UINT ppp = ventana != nullptr ? GetDpiForWindow(ventana) : 0;
    return ppp != 0 ? ppp : PPP_BASE;
}

// The executable's icon resource (id 1), when it has one, each at the size it is shown: the .ico
// holds a drawing for the small sizes, sharper in the title bar than the large one scaled down.
void cargar_iconos(HINSTANCE instancia, WNDCLASSEXW& clase) {
    clase.hIcon = static_cast<HICON>(LoadImageW(instancia, MAKEINTRESOURCEW(1), IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                                GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR));
    clase.hIconSm = static_cast<HICON>(LoadImageW(instancia, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                                  GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON),
                                                  LR_DEFAULTCOLOR));
}

}  // namespace

struct VentanaNativa::Impl {
    OpcionesVentana opciones;
    VentanaNativa* duenno = nullptr;
    std::weak_ptr<Impl> yo;

    // UI thread only.
    HWND ventana = nullptr;
    win32::MotorWebView2 motor;
    std::filesystem::path carpeta_datos;
    ComPtr<ICoreWebView2Environment> entorno;
    ComPtr<ICoreWebView2Controller> controlador;
    ComPtr<ICoreWebView2> vista;
    bool bucle_terminado = false;  // WM_QUIT already taken by a nested loop (building the window, or rebuilding the view)
    // The current environment's BrowserProcessExited: once set, its browser's process group is
    // gone; `al_salir` is called when it comes.
    struct SalidaNavegador {
        bool salido = false;
        std::function<void()> al_salir;
    };
    std::shared_ptr<SalidaNavegador> navegador_salido;
    bool recreando = false;
    bool motor_soltado = false;  // let go of for good, before the process ends
    DWORD hilo_ui = 0;
    std::deque<std::chrono::steady_clock::time_point> recargas;
    // The current hang of the page (RENDER_PROCESS_UNRESPONSIVE): since when, its last report, and
    // whether it has had its reload.
    std::optional<std::chrono::steady_clock::time_point> colgada_desde;
    std::chrono::steady_clock::time_point ultimo_aviso_colgada{};
    bool colgada_recargada = false;
    // Why the window closed itself: its engine was lost and could not be had again.
    std::optional<std::string> motor_perdido;
    bool vista_oculta = false;     // IsVisible set false while the window is minimised
    std::string origen_propio;     // the origin the window never leaves

    // Shared with other threads.
    std::mutex mutex;
    std::deque<std::function<void()>> tareas;  // guarded by mutex
    HWND destino = nullptr;                    // where tasks are announced; guarded by mutex
    std::atomic<bool> cerrada{false};

    // Queues a task for the UI thread, in order. False when the window is gone: the task was
    // not queued and will never run.
    bool en_hilo_ui(std::function<void()> tarea) {
        HWND aviso = nullptr;
        {
            std::lock_guard lock(mutex);
            if (destino == nullptr) return false;
            tareas.push_back(std::move(tarea));
            aviso = destino;
        }
        // Should the post fail (a full message queue), the task waits for the next one: every
        // announcement runs all queued tasks.
        PostMessageW(aviso, MENSAJE_TAREAS, 0, 0);
        return true;
    }

    void ejecutar_tareas() {
        std::deque<std::function<void()>> pendientes;
        {
            std::lock_guard lock(mutex);
            pendientes.swap(tareas);
        }
        for (auto& tarea : pendientes) {
            try {
                tarea();
            } catch (...) {
            }
        }
    }

    // Everything the view needs before its first navigation: settings changed once a navigation
    // has started apply only from the next one.
    void configurar_vista() {
        if (!controlador || !vista) return;
        if (auto controlador2 = consultar<ICoreWebView2Controller2>(controlador.Get(), IID_ICoreWebView2Controller2))
            controlador2->put_DefaultBackgroundColor({255, FONDO_R, FONDO_G, FONDO_B});
        // A file dropped from outside would replace the page; NavigationStarting refuses it too,
        // for runtimes without this switch.
        if (auto controlador4 = consultar<ICoreWebView2Controller4>(controlador.Get(), IID_ICoreWebView2Controller4))
            controlador4->put_AllowExternalDrop(FALSE);
        configurar_ajustes();
        if (IsIconic(ventana)) {
            controlador->put_IsVisible(FALSE);
            vista_oculta = true;
        }
        // The window is up before the view exists: the keyboard reaches the page without a click.
        if (GetActiveWindow() == ventana) enfocar_vista();
    }

    // The page is the launcher, not a browser: no DevTools (anyone could call window.launcher by
    // hand there), no Back/Reload/Print/Inspect menu, no F5 or Ctrl+R in the middle of a scan, no
    // zoom or swipe away from the layout, no status bar with the local server's addresses.
    void configurar_ajustes() {
        ComPtr<ICoreWebView2Settings> ajustes;
        if (FAILED(vista->get_Settings(&ajustes)) || !ajustes) return;
        ajustes->put_AreDevToolsEnabled(FALSE);
        ajustes->put_AreDefaultContextMenusEnabled(FALSE);
        ajustes->put_IsZoomControlEnabled(FALSE);
        ajustes->put_IsStatusBarEnabled(FALSE);
        // Older runtimes lack these three; the rest still holds.
        if (auto ajustes3 = consultar<ICoreWebView2Settings3>(ajustes.Get(), IID_ICoreWebView2Settings3))
            ajustes3->put_AreBrowserAcceleratorKeysEnabled(FALSE);
        if (auto ajustes5 = consultar<ICoreWebView2Settings5>(ajustes.Get(), IID_ICoreWebView2Settings5))
            ajustes5->put_IsPinchZoomEnabled(FALSE);
        if (auto ajustes6 = consultar<ICoreWebView2Settings6>(ajustes.Get(), IID_ICoreWebView2Settings6))
            ajustes6->put_IsSwipeNavigationEnabled(FALSE);
    }

    void enfocar_vista() {
        if (controlador) controlador->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    }

    // The window became active: the page takes the keyboard back (its last focused element). False
    // when there is no view yet or the window is minimised, for the default handling.
    bool al_activar(WPARAM wparam) {
        if (!controlador || LOWORD(wparam) == WA_INACTIVE || HIWORD(wparam) != 0) return false;
        enfocar_vista();
        return true;
    }

    // A minimised window's view is hidden, so the page stops rendering while the player plays.
    void al_cambiar_tamano(WPARAM tipo) {
        const bool minimizada = tipo == SIZE_MINIMIZED;
        if (controlador && minimizada != vista_oculta) {
            controlador->put_IsVisible(minimizada ? FALSE : TRUE);
            vista_oculta = minimizada;
        }
        if (!minimizada) ajustar_vista();
    }

    // Accessibility bounds and the runtime's own popups (a <select>'s list) follow the window.
    void al_mover() {
        if (controlador) controlador->NotifyParentWindowPositionChanged();
    }

    // Never smaller than the page's layout needs, nor than the monitor's work area can hold.
    static void limitar_tamano(HWND hwnd, MINMAXINFO* limites) {
        const UINT ppp = ppp_de(hwnd);
        RECT r{0, 0, MulDiv(ANCHO_MINIMO, static_cast<int>(ppp), PPP_BASE),
               MulDiv(ALTO_MINIMO, static_cast<int>(ppp), PPP_BASE)};
        AdjustWindowRectExForDpi(&r, static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)), FALSE,
                                 static_cast<DWORD>(GetWindowLongW(hwnd, GWL_EXSTYLE)), ppp);
        LONG ancho = r.right - r.left, alto = r.bottom - r.top;
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        if (GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &monitor)) {
            ancho = std::min(ancho, monitor.rcWork.right - monitor.rcWork.left);
            alto = std::min(alto, monitor.rcWork.bottom - monitor.rcWork.top);
        }
        limites->ptMinTrackSize.x = ancho;
        limites->ptMinTrackSize.y = alto;
    }

    void ajustar_vista() {
        if (!controlador || ventana == nullptr) return;
        RECT area{};
        GetClientRect(ventana, &area);
        controlador->put_Bounds(area);
    }

    // Closes the view for good. WebView2's Close may run this thread's messages before it
    // returns (a WM_CLOSE, the window's own tasks, its destruction): the view is out of reach
    // before the call, so that what runs inside finds none rather than a half-closed one.
    void cerrar_controlador() {
        ComPtr<ICoreWebView2Controller> cerrando;
        cerrando.Swap(controlador);
        vista.Reset();
        if (cerrando) cerrando->Close();
    }

    // The window is being destroyed: no new task is accepted, and those already queued run now
    // and find no view, so that every waiting caller hears that the window is gone. The
    // environment is kept: only through it does BrowserProcessExited say when the closed view's
    // browser has let go of the data folder, which the process waits for before it ends
    // (soltar_motor).
    void al_destruir() {
        cerrada = true;
        {
            std::lock_guard lock(mutex);
            destino = nullptr;
        }
        ventana = nullptr;
        cerrar_controlador();
        ejecutar_tareas();
        PostQuitMessage(0);
    }

    static LRESULT CALLBACK procedimiento(HWND hwnd, UINT mensaje, WPARAM wparam, LPARAM lparam) {
        if (mensaje == WM_NCCREATE) {
            const auto* creacion = reinterpret_cast<const CREATESTRUCTW*>(lparam);
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creacion->lpCreateParams));
        }
        auto* impl = reinterpret_cast<Impl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (impl == nullptr) return DefWindowProcW(hwnd, mensaje, wparam, lparam);
        switch (mensaje) {
            case MENSAJE_TAREAS:
                impl->ejecutar_tareas();
                return 0;
            case MENSAJE_RECARGAR_PAGINA:
                impl->recargar_pagina();
                return 0;
            case MENSAJE_RECREAR_VISTA:
                impl->recrear_vista();
                return 0;
            case MENSAJE_PAGINA_COLGADA:
                impl->al_colgarse_pagina();
                return 0;
            case WM_CLOSE:
                // Already on its way out (a close that arrived while the view closed, inside it).
                if (impl->cerrada) return 0;
                return DefWindowProcW(hwnd, mensaje, wparam, lparam);
            case WM_SIZE:
                impl->al_cambiar_tamano(wparam);
                return 0;
            case WM_ACTIVATE:
                if (impl->al_activar(wparam)) return 0;
                return DefWindowProcW(hwnd, mensaje, wparam, lparam);
            case WM_MOVE:
            case WM_MOVING:
                impl->al_mover();
                return DefWindowProcW(hwnd, mensaje, wparam, lparam);
            case WM_GETMINMAXINFO:
                limitar_tamano(hwnd, reinterpret_cast<MINMAXINFO*>(lparam));
                return 0;
            case WM_SETFOCUS:
                impl->enfocar_vista();
                return 0;
            case WM_DPICHANGED: {
                // Per-monitor aware: take the size Windows proposes for the new monitor's scale.
                const auto* propuesta = reinterpret_cast<const RECT*>(lparam);
                SetWindowPos(hwnd, nullptr, propuesta->left, propuesta->top, propuesta->right - propuesta->left,
                             propuesta->bottom - propuesta->top, SWP_NOZORDER | SWP_NOACTIVATE);
                return 0;
            }
            case WM_DESTROY:
                impl->al_destruir();
                SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
                return 0;
            default:
                return DefWindowProcW(hwnd, mensaje, wparam, lparam);
        }
    }

    // Runs the message loop until `listo` says so, the window is closed or the runtime takes too
    // long. Used only while the web view is being built, outside the loop proper or beside it.
    void esperar(const std::function<bool()>& listo) {
        if (!esperar_hasta(listo, LIMITE_ARRANQUE_MOTOR) && !cerrada && !bucle_terminado)
            throw MotorNoDisponible(win32::texto_runtime_no_arranca(HRESULT_FROM_WIN32(ERROR_TIMEOUT)));
    }

    // The same for at most `plazo`; false when it passed, or the window or the loop ended, first.
    bool esperar_hasta(const std::function<bool()>& listo, std::chrono::milliseconds plazo) {
        return bombear_hasta([&] { return listo() || cerrada || bucle_terminado; }, plazo) && listo();
    }

    // Runs this thread's messages until `listo` holds, `plazo` passes or a quit message is taken
    // (bucle_terminado); says whether `listo` holds. Also once the window is gone.
    bool bombear_hasta(const std::function<bool()>& listo, std::chrono::milliseconds plazo) {
        const auto limite = std::chrono::steady_clock::now() + plazo;
        bool salir = false;
        while (!salir && !listo()) {
            const auto queda = std::chrono::duration_cast<std::chrono::milliseconds>(
                limite - std::chrono::steady_clock::now());
            if (queda.count() <= 0) break;
            MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(queda.count()), QS_ALLINPUT,
                                        MWMO_INPUTAVAILABLE);
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (msg.message == WM_QUIT) {
                    bucle_terminado = true;
                    salir = true;
                    break;
                }
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        }
        return listo();
    }

    // The environment and its controller. A failed controller is retried as WebView2 advises, each
    // time from a new environment (a runtime update may have removed the version the old one
    // used), and never after ERROR_INVALID_STATE: another program holds the data folder with other
    // options, and that does not pass by retrying. A failed environment is not retried: its
    // documented failures (no runtime, an unusable data folder) stay. Throws MotorNoDisponible
    // with the player's text; false when the window or the loop ended meanwhile.
    // `espera_carpeta`: when an earlier browser on the data folder may still be exiting, for how
    // long ERROR_INVALID_STATE is taken for that and creation tried again (none: not at all).
    bool crear_motor(std::chrono::milliseconds espera_carpeta = std::chrono::milliseconds::zero()) {
        const auto fin_espera = std::chrono::steady_clock::now() + espera_carpeta;
        for (int intento = 1;; ++intento) {
            const HRESULT hr_entorno = crear_entorno();
            if (cerrada || bucle_terminado) return false;
            if (FAILED(hr_entorno)) throw MotorNoDisponible(win32::texto_fallo_creacion(hr_entorno, carpeta_datos));
            const HRESULT hr = crear_controlador();
            if (cerrada || bucle_terminado) return false;
            if (SUCCEEDED(hr)) return true;
            entorno.Reset();
            if (hr == HRESULT_FROM_WIN32(ERROR_INVALID_STATE) && std::chrono::steady_clock::now() < fin_espera) {
                esperar_hasta([] { return false; }, PAUSA_CARPETA_OCUPADA);
                if (cerrada || bucle_terminado) return false;
                --intento;  // not one of the retries of a failed creation
                continue;
            }
            if (hr == HRESULT_FROM_WIN32(ERROR_INVALID_STATE) || intento >= INTENTOS_CREACION)
                throw MotorNoDisponible(win32::texto_fallo_creacion(hr, carpeta_datos));
            esperar_hasta([] { return false; }, PAUSA_PRIMER_REINTENTO * (1 << (intento - 1)));
            if (cerrada || bucle_terminado) return false;
        }
    }

    HRESULT crear_entorno() {
        auto impl = yo.lock();
        auto resultado = std::make_shared<HRESULT>(E_PENDING);
        HRESULT hr = motor.crear_entorno(
            nullptr, carpeta_datos.c_str(), nullptr,
            manejador<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT, ICoreWebView2Environment*>(
                IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                [impl, resultado](HRESULT error, ICoreWebView2Environment* entorno) -> HRESULT {
                    *resultado = error;
                    if (SUCCEEDED(error) && impl->ventana != nullptr) impl->entorno = entorno;
                    return S_OK;
                })
                .Get());
        if (FAILED(hr)) return hr;
        esperar([resultado] { return *resultado != E_PENDING; });
        if (cerrada || bucle_terminado) return E_ABORT;
        if (FAILED(*resultado)) return *resultado;
        if (!entorno) return E_UNEXPECTED;
        vigilar_navegador();
        return S_OK;
    }

    // BrowserProcessExited (ICoreWebView2Environment5): when it comes, the environment's browser
    // process group has ended and let go of the data folder. A runtime without it gives no flag.
    void vigilar_navegador() {
        navegador_salido.reset();
        ComPtr<ICoreWebView2Environment5> entorno5;
        if (FAILED(entorno->QueryInterface(IID_ICoreWebView2Environment5,
                                           reinterpret_cast<void**>(entorno5.GetAddressOf()))) ||
            !entorno5)
            return;
        auto salido = std::make_shared<SalidaNavegador>();
        EventRegistrationToken marca{};
        const HRESULT hr = entorno5->add_BrowserProcessExited(
            manejador<ICoreWebView2BrowserProcessExitedEventHandler, ICoreWebView2Environment*,
                      ICoreWebView2BrowserProcessExitedEventArgs*>(
                IID_ICoreWebView2BrowserProcessExitedEventHandler,
                [salido](ICoreWebView2Environment*, ICoreWebView2BrowserProcessExitedEventArgs*) -> HRESULT {
                    salido->salido = true;
                    if (auto al_salir = std::move(salido->al_salir)) al_salir();
                    return S_OK;
                })
                .Get(),
            &marca);
        if (SUCCEEDED(hr)) navegador_salido = salido;
    }

    HRESULT crear_controlador() {
        auto impl = yo.lock();
        auto resultado = std::make_shared<HRESULT>(E_PENDING);
        HRESULT hr = entorno->CreateCoreWebView2Controller(
            ventana,
            manejador<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT, ICoreWebView2Controller*>(
                IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                [impl, resultado](HRESULT error, ICoreWebView2Controller* controlador) -> HRESULT {
                    *resultado = error;
                    if (SUCCEEDED(error) && impl->ventana != nullptr) impl->controlador = controlador;
                    return S_OK;
                })
                .Get());
        if (FAILED(hr)) return hr;
        esperar([resultado] { return *resultado != E_PENDING; });
        if (cerrada || bucle_terminado) return E_ABORT;
        if (FAILED(*resultado)) return *resultado;
        if (!controlador) return E_UNEXPECTED;
        hr = controlador->get_CoreWebView2(&vista);
        if (FAILED(hr) || !vista) {
            cerrar_controlador();
            return FAILED(hr) ? hr : E_UNEXPECTED;
        }
        return S_OK;
    }

    // The page in a new web view: the bridge's script, the handlers, the address. False when the
    // window or the loop ended meanwhile.
    bool preparar_vista() {
        const OpcionesVentana& op = opciones;
        configurar_vista();
        ajustar_vista();
        if (!op.script_inicial.empty()) {
            // Top frame only, as the page's own scripts see it; the runtime would also run it in
            // every frame. The script is in place before the first navigation starts.
            const std::wstring script = L"if (window === window.top) {\n" + a_utf16(op.script_inicial) + L"\n}";
            auto resultado = std::make_shared<HRESULT>(E_PENDING);
            HRESULT hr = vista->AddScriptToExecuteOnDocumentCreated(
                script.c_str(),
                manejador<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>(
                    IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                    [resultado](HRESULT error, LPCWSTR) -> HRESULT {
                        *resultado = error;
                        return S_OK;
                    })
                    .Get());
            if (FAILED(hr)) throw std::runtime_error("No se pudo preparar el puente de la página: " + texto_error(hr));
            esperar([resultado] { return *resultado != E_PENDING; });
            if (cerrada || bucle_terminado) return false;
            if (FAILED(*resultado))
                throw std::runtime_error("No se pudo preparar el puente de la página: " + texto_error(*resultado));
        }
        registrar_mensajes();
        registrar_fallos();
        registrar_navegacion();
        const HRESULT hr = vista->Navigate(a_utf16(op.direccion).c_str());
        if (FAILED(hr)) throw std::runtime_error("No se pudo abrir la página " + op.direccion + ": " + texto_error(hr));
        return true;
    }

    // What WebView2 documents for each failure: the page's renderer gone, the page is loaded again
    // (the bridge's script comes back with it); the page hung, the application decides (see
    // al_colgarse_pagina); the browser process gone, the view is Closed and only a new one brings
    // the page back. Other processes recover by themselves.
    void registrar_fallos() {
        EventRegistrationToken marca{};
        vista->add_ProcessFailed(
            manejador<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*>(
                IID_ICoreWebView2ProcessFailedEventHandler,
                [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) -> HRESULT {
                    COREWEBVIEW2_PROCESS_FAILED_KIND tipo{};
                    if (args == nullptr || FAILED(args->get_ProcessFailedKind(&tipo)) || ventana == nullptr)
                        return S_OK;
                    if (tipo == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED)
                        PostMessageW(ventana, MENSAJE_RECREAR_VISTA, 0, 0);
                    else if (tipo == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED)
                        PostMessageW(ventana, MENSAJE_RECARGAR_PAGINA, 0, 0);
                    else if (tipo == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE)
                        PostMessageW(ventana, MENSAJE_PAGINA_COLGADA, 0, 0);
                    return S_OK;
                })
                .Get(),
            &marca);
    }

    void recargar_pagina() {
        if (!vista || recreando || motor_soltado) return;
        const auto ahora = std::chrono::steady_clock::now();
        while (!recargas.empty() && ahora - recargas.front() > PERIODO_RECARGAS) recargas.pop_front();
        if (static_cast<int>(recargas.size()) >= RECARGAS_MAXIMAS) {
            perder_motor(win32::texto_runtime_no_arranca(E_FAIL));
            return;
        }
        recargas.push_back(ahora);
        vista->Reload();
    }

    // The page's main thread is blocked (a script that does not yield, a machine too busy). Its
    // renderer is alive and may come back by itself, so a hang never closes the window nor counts
    // towards the renderer's crashes: the window waits, and a hang that outlasts
    // LIMITE_PAGINA_COLGADA has the page reloaded, once.
    void al_colgarse_pagina() {
        if (!vista || recreando || motor_soltado) return;
        const auto ahora = std::chrono::steady_clock::now();
        if (!colgada_desde || ahora - ultimo_aviso_colgada > FIN_PAGINA_COLGADA) {
            colgada_desde = ahora;
            colgada_recargada = false;
        }
        ultimo_aviso_colgada = ahora;
        if (colgada_recargada || ahora - *colgada_desde < LIMITE_PAGINA_COLGADA) return;
        colgada_recargada = true;
        vista->Reload();
    }

    // The browser process died: the view is Closed. A new one is created once the old process
    // group is gone (WebView2: wait for BrowserProcessExited before creating anew, or the creation
    // may fail); if that cannot be had, the window closes and says why, rather than stay blank.
    void recrear_vista() {
        if (ventana == nullptr || cerrada || recreando || motor_soltado) return;
        recreando = true;
        cerrar_controlador();
        colgada_desde.reset();  // a hang of the old view's page is not the new one's
        const auto salido = navegador_salido;
        if (salido) esperar_hasta([salido] { return salido->salido; }, LIMITE_SALIDA_NAVEGADOR);
        entorno.Reset();
        std::optional<std::string> fallo;
        try {
            // A runtime without BrowserProcessExited cannot say when the old browser is gone: the
            // new view is tried again for as long as the folder is refused.
            const auto espera = salido ? std::chrono::milliseconds::zero()
                                       : std::chrono::milliseconds(LIMITE_SALIDA_NAVEGADOR);
            if (!cerrada && !bucle_terminado && crear_motor(espera)) preparar_vista();
        } catch (const std::exception& e) {
            fallo = e.what();
        }
        recreando = false;
        // A nested loop took the quit message meant for the loop proper: hand it back.
        if (bucle_terminado) {
            PostQuitMessage(0);
            return;
        }
        if (fallo) perder_motor(*fallo);
    }

    // Closes the view for good; `al_soltar` runs once the browser's process group is gone (at
    // once when the runtime cannot tell, or there is no view).
    void soltar_motor(std::function<void()> al_soltar) {
        motor_soltado = true;
        auto salido = navegador_salido;
        cerrar_controlador();
        if (!salido || salido->salido) {
            al_soltar();
            return;
        }
        salido->al_salir = std::move(al_soltar);
    }

    void perder_motor(const std::string& motivo) {
        if (ventana == nullptr) return;
        motor_perdido = "El navegador de la ventana del launcher dejó de funcionar y no se pudo volver a abrir. " + motivo;
        DestroyWindow(ventana);
    }

    // The window shows the launcher's page and nothing else. A link or a script to another origin
    // goes to the player's browser instead; a dropped file (file:) goes nowhere. Popups never open
    // inside the launcher: they would be web views without the bridge.
    void registrar_navegacion() {
        // An address without one (data:, about:) stands for its own origin: only it may load.
        origen_propio = origen_url(opciones.direccion);
        if (origen_propio.empty()) origen_propio = opciones.direccion;
        auto es_propia = [this](const std::string& destino) {
            // The runtime reports a data: address as the browser keeps it, which need not be the
            // text the window gave: its content decides.
            if (es_direccion_de_datos(opciones.direccion)) return misma_direccion_de_datos(destino, opciones.direccion);
            return es_del_origen(destino, origen_propio);
        };
        EventRegistrationToken marca{};
        vista->add_NavigationStarting(
            manejador<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                      ICoreWebView2NavigationStartingEventArgs*>(
                IID_ICoreWebView2NavigationStartingEventHandler,
                [es_propia](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
                    LPWSTR uri = nullptr;
                    const std::string destino = SUCCEEDED(args->get_Uri(&uri)) ? tomar_texto(uri) : std::string();
                    if (es_propia(destino)) return S_OK;
                    args->put_Cancel(TRUE);
                    abrir_fuera(destino);
                    return S_OK;
                })
                .Get(),
            &marca);
        vista->add_NewWindowRequested(
            manejador<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                      ICoreWebView2NewWindowRequestedEventArgs*>(
                IID_ICoreWebView2NewWindowRequestedEventHandler,
                [es_propia](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
                    args->put_Handled(TRUE);
                    LPWSTR uri = nullptr;
                    const std::string destino = SUCCEEDED(args->get_Uri(&uri)) ? tomar_texto(uri) : std::string();
                    if (!es_propia(destino)) abrir_fuera(destino);
                    return S_OK;
                })
                .Get(),
            &marca);
    }

    void registrar_mensajes() {
        EventRegistrationToken marca{};
        vista->add_WebMessageReceived(
            manejador<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                      ICoreWebView2WebMessageReceivedEventArgs*>(
                IID_ICoreWebView2WebMessageReceivedEventHandler,
                [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
                    if (duenno == nullptr || !opciones.al_mensaje) return S_OK;
                    // The document that posted, not whatever the view shows now: a page the user
                    // navigated to elsewhere, or a frame of another origin, gets no access.
                    LPWSTR fuente = nullptr;
                    if (FAILED(args->get_Source(&fuente))) return S_OK;
                    if (!es_del_origen(tomar_texto(fuente), opciones.origen_permitido)) return S_OK;
                    LPWSTR texto = nullptr;
                    if (FAILED(args->TryGetWebMessageAsString(&texto))) return S_OK;  // not a string
                    const std::string mensaje = tomar_texto(texto);
                    try {
                        opciones.al_mensaje(*duenno, mensaje);
                    } catch (...) {
                    }
                    return S_OK;
                })
                .Get(),
            &marca);
    }
};

VentanaNativa::VentanaNativa(OpcionesVentana opciones) : impl_(std::make_shared<Impl>()) {
    Impl& im = *impl_;
    im.opciones = std::move(opciones);
    im.duenno = this;
    const OpcionesVentana& op = im.opciones;

    // Before any window appears: without the engine the player gets the reason, not a blank frame.
    wchar_t ruta_exe[MAX_PATH * 4];
    const DWORD largo = GetModuleFileNameW(nullptr, ruta_exe, static_cast<DWORD>(std::size(ruta_exe)));
    const std::filesystem::path carpeta_exe =
        std::filesystem::path(std::wstring(ruta_exe, largo)).parent_path();
    im.yo = impl_;
    im.hilo_ui = GetCurrentThreadId();
    im.motor = win32::cargar_motor_webview2(carpeta_exe);
    im.carpeta_datos = win32::carpeta_datos_webview2();
    // The runtime is not documented to create the folder's parents.
    win32::crear_carpeta_datos(im.carpeta_datos);

    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(com)) throw std::runtime_error("El hilo de la ventana no puede usar COM: " + texto_error(com));

    HINSTANCE instancia = GetModuleHandleW(nullptr);
    WNDCLASSEXW clase{};
    clase.cbSize = sizeof clase;
    clase.lpfnWndProc = Impl::procedimiento;
    clase.hInstance = instancia;
    clase.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    // Never freed: the class stays registered for the life of the process.
    clase.hbrBackground = CreateSolidBrush(RGB(FONDO_R, FONDO_G, FONDO_B));
    clase.lpszClassName = CLASE_VENTANA;
    cargar_iconos(instancia, clase);
    if (RegisterClassExW(&clase) == 0) {
        const DWORD error = GetLastError();
        DeleteObject(clase.hbrBackground);
        if (error != ERROR_CLASS_ALREADY_EXISTS)
            throw std::runtime_error("No se pudo registrar la clase de la ventana");
    }

    DWORD estilo = WS_OVERLAPPEDWINDOW;
    if (!op.redimensionable) estilo &= ~static_cast<DWORD>(WS_THICKFRAME | WS_MAXIMIZEBOX);
    im.ventana = CreateWindowExW(0, CLASE_VENTANA, a_utf16(op.titulo).c_str(), estilo, CW_USEDEFAULT, CW_USEDEFAULT,
                                 op.ancho, op.alto, nullptr, nullptr, instancia, &im);
    if (im.ventana == nullptr) throw std::runtime_error("No se pudo crear la ventana");
    {
        std::lock_guard lock(im.mutex);
        im.destino = im.ventana;
    }
    // The restored size is given in 96-dpi units and scaled to the monitor the window opens on.
    WINDOWPLACEMENT colocacion{};
    colocacion.length = sizeof colocacion;
    GetWindowPlacement(im.ventana, &colocacion);
    const UINT ppp = ppp_de(im.ventana);
    colocacion.rcNormalPosition.right = colocacion.rcNormalPosition.left + MulDiv(op.ancho, ppp, PPP_BASE);
    colocacion.rcNormalPosition.bottom = colocacion.rcNormalPosition.top + MulDiv(op.alto, ppp, PPP_BASE);
    colocacion.showCmd = op.maximizada ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
    SetWindowPlacement(im.ventana, &colocacion);
    UpdateWindow(im.ventana);

    // From here on a failure takes the window down with it. The runtime may still call back after
    // a failure (its handlers outlive this constructor), so they hold what they write to.
    try {
        // A start of its own takes ERROR_INVALID_STATE as final, even on a runtime without
        // BrowserProcessExited, where a launcher closed just before could not wait for its browser
        // (soltar_motor): retrying there would also keep waiting a player whose folder another
        // program really holds, and such runtimes are rare (the Evergreen runtime updates itself).
        if (!im.crear_motor(op.tras_relevo ? std::chrono::milliseconds(LIMITE_CARPETA_OCUPADA)
                                           : std::chrono::milliseconds::zero()))
            return;
        if (!im.preparar_vista()) return;
    } catch (...) {
        if (im.ventana != nullptr) DestroyWindow(im.ventana);
        // The quit message of that destruction must not end a later loop.
        MSG msg;
        PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
        im.duenno = nullptr;
        throw;
    }
}

std::string VentanaNativa::expresion_envio(const std::string&) {
    // WebView2 has one channel per view; every message arrives at WebMessageReceived.
    return "window.chrome.webview.postMessage";
}

VentanaNativa::~VentanaNativa() {
    if (impl_->ventana != nullptr) DestroyWindow(impl_->ventana);
    impl_->duenno = nullptr;
}

void VentanaNativa::evaluar_script(const std::string& script, AlTerminar al_terminar) {
    evaluar_con_resultado(script, [al_terminar = std::move(al_terminar)](std::optional<std::string>,
                                                                         std::optional<std::string> error) {
        if (al_terminar) al_terminar(std::move(error));
    });
}

void VentanaNativa::evaluar_con_resultado(const std::string& script, AlEvaluar al_evaluar) {
    auto avisar = [](const AlEvaluar& al, std::optional<std::string> valor, std::optional<std::string> error) {
        if (!al) return;
        try {
            al(std::move(valor), std::move(error));
        } catch (...) {
        }
    };
    const bool encolada = impl_->en_hilo_ui([impl = impl_, script, al_evaluar, avisar]() {
        if (!impl->vista) {
            avisar(al_evaluar, std::nullopt, VENTANA_CERRADA);
            return;
        }
        // ExecuteScriptWithResult tells a thrown exception from a value; plain ExecuteScript answers
        // "null" for both. Wrapping the script in a try/catch of our own instead would change what
        // it means (its top-level let/const would become block-scoped, its completion value lost),
        // so the older call is kept only for a runtime that lacks the newer one.
        ComPtr<ICoreWebView2_21> vista21;
        HRESULT hr = impl->vista->QueryInterface(IID_ICoreWebView2_21, reinterpret_cast<void**>(vista21.GetAddressOf()));
        if (SUCCEEDED(hr) && vista21) {
            hr = vista21->ExecuteScriptWithResult(
                a_utf16(script).c_str(),
                manejador<ICoreWebView2ExecuteScriptWithResultCompletedHandler, HRESULT, ICoreWebView2ExecuteScriptResult*>(
                    IID_ICoreWebView2ExecuteScriptWithResultCompletedHandler,
                    [al_evaluar, avisar](HRESULT error, ICoreWebView2ExecuteScriptResult* resultado) -> HRESULT {
                        if (FAILED(error) || resultado == nullptr) {
                            avisar(al_evaluar, std::nullopt, texto_error(FAILED(error) ? error : E_POINTER));
                            return S_OK;
                        }
                        BOOL exito = FALSE;
                        if (FAILED(resultado->get_Succeeded(&exito)) || !exito) {
                            ComPtr<ICoreWebView2ScriptException> excepcion;
                            resultado->get_Exception(excepcion.GetAddressOf());
                            avisar(al_evaluar, std::nullopt, texto_excepcion(excepcion.Get()));
                            return S_OK;
                        }
                        LPWSTR json = nullptr;
                        const HRESULT leido = resultado->get_ResultAsJson(&json);
                        if (FAILED(leido)) {
                            CoTaskMemFree(json);
                            avisar(al_evaluar, std::nullopt, texto_error(leido));
                            return S_OK;
                        }
                        // "null" for undefined and for values without a JSON form.
                        const std::string valor = json != nullptr ? tomar_texto(json) : std::string("null");
                        avisar(al_evaluar, valor, std::nullopt);
                        return S_OK;
                    })
                    .Get());
        } else {
            hr = impl->vista->ExecuteScript(
                a_utf16(script).c_str(),
                manejador<ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>(
                    IID_ICoreWebView2ExecuteScriptCompletedHandler,
                    [al_evaluar, avisar](HRESULT error, LPCWSTR json) -> HRESULT {
                        if (FAILED(error))
                            avisar(al_evaluar, std::nullopt, texto_error(error));
                        else
                            // "null" for undefined, for values without a JSON form and, with this
                            // call, for a thrown exception too.
                            avisar(al_evaluar, json != nullptr ? utf8(json) : std::string("null"), std::nullopt);
                        return S_OK;
                    })
                    .Get());
        }
        if (FAILED(hr)) avisar(al_evaluar, std::nullopt, texto_error(hr));
    });
    if (!encolada) avisar(al_evaluar, std::nullopt, VENTANA_CERRADA);
}

void VentanaNativa::soltar_motor(std::chrono::milliseconds limite) {
    // On the UI thread, its loop over (the window closed): BrowserProcessExited arrives through
    // this thread's messages, so they run while it waits instead of being held up.
    if (GetCurrentThreadId() == impl_->hilo_ui) {
        auto salido = std::make_shared<bool>(false);
        impl_->soltar_motor([salido] { *salido = true; });
        impl_->bombear_hasta([salido] { return *salido; }, limite);
        impl_->entorno.Reset();
        return;
    }
    struct Senal {
        std::mutex mutex;
        std::condition_variable cv;
        bool dada = false;
    };
    auto senal = std::make_shared<Senal>();
    const bool encolada = impl_->en_hilo_ui([impl = impl_, senal] {
        impl->soltar_motor([senal] {
            {
                std::lock_guard lock(senal->mutex);
                senal->dada = true;
            }
            senal->cv.notify_all();
        });
    });
    if (!encolada) return;
    std::unique_lock lock(senal->mutex);
    senal->cv.wait_for(lock, limite, [&] { return senal->dada; });
}

void VentanaNativa::ejecutar_bucle() {
    if (impl_->bucle_terminado || impl_->ventana == nullptr) return;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    if (impl_->motor_perdido) throw MotorNoDisponible(*impl_->motor_perdido);
}

void VentanaNativa::cerrar() {
    impl_->en_hilo_ui([impl = impl_] {
        if (impl->ventana != nullptr) PostMessageW(impl->ventana, WM_CLOSE, 0, 0);
    });
}

void VentanaNativa::traer_al_frente() {
    impl_->en_hilo_ui([impl = impl_] {
        if (impl->ventana == nullptr) return;
        if (IsIconic(impl->ventana)) ShowWindow(impl->ventana, SW_RESTORE);
        SetForegroundWindow(impl->ventana);
    });
}

VentanaNativa::Estado VentanaNativa::estado() const {
    Estado e;
    e.maximizada_pedida = impl_->opciones.maximizada;
    const HWND ventana = impl_->ventana;
    if (ventana == nullptr) return e;
    wchar_t titulo[512];
    GetWindowTextW(ventana, titulo, static_cast<int>(std::size(titulo)));
    e.titulo = utf8(titulo);
    if (impl_->vista) {
        LPWSTR fuente = nullptr;
        if (SUCCEEDED(impl_->vista->get_Source(&fuente))) e.direccion = tomar_texto(fuente);
    }
    WINDOWPLACEMENT colocacion{};
    colocacion.length = sizeof colocacion;
    if (GetWindowPlacement(ventana, &colocacion)) {
        const UINT ppp = ppp_de(ventana);
        const RECT& r = colocacion.rcNormalPosition;
        e.ancho = MulDiv(r.right - r.left, PPP_BASE, static_cast<int>(ppp));
        e.alto = MulDiv(r.bottom - r.top, PPP_BASE, static_cast<int>(ppp));
    }
    e.redimensionable = (GetWindowLongW(ventana, GWL_STYLE) & WS_THICKFRAME) != 0;
    return e;
}

}  // namespace zenth::plataforma
