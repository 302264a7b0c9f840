// A stand-in WebView2Loader.dll for tests under Wine, where no WebView2 runtime exists: the same
// exports and interfaces, backed by a real headless Chromium that motor.mjs drives on the Linux
// side, reached over TCP on 127.0.0.1 (port in ZENTH_WEBVIEW2_PUERTO).
//
// It follows WebView2's documentation, not the launcher: completion handlers and events arrive
// only on the thread that created the environment, posted through its message loop and never
// inside the call that asked for them; calls from another thread fail; ExecuteScript answers JSON,
// "null" for undefined and for a thrown exception; WebMessageReceived is raised for the top-level
// document only, its Source the sender's address; a message that is not a string makes
// TryGetWebMessageAsString fail with E_INVALIDARG; output strings come from CoTaskMemAlloc;
// NavigationStarting is raised for every top-level navigation before the request leaves, and a
// cancelled one does not happen (the page stays); NewWindowRequested is raised for every window
// the page opens, and a popup opens unless the handler sets Handled; settings changed once a
// navigation has started apply from the next one; DefaultBackgroundColor takes only an alpha of 0
// or 255; the page is laid out at the controller's Bounds in device pixels and at the parent's
// monitor scale (DPI / 96), followed on every put_Bounds and monitor scale change; key messages
// that reach the view's window (it has the keyboard focus) reach the page, as typing. Where the
// documentation says nothing it takes the choice that is harder on the caller
// (the address changes when the new document commits, not when Navigate is called; completions
// pending when the view is closed are never called). Settings are recorded and applied per
// navigation only: headless Chromium has no context menu, browser keys or DevTools window of its
// own to switch off.
//
// Every method it does not implement answers E_NOTIMPL (bases_webview2.h, generated from the SDK
// header). What the caller did is appended, one line per call, to $ZENTH_WEBVIEW2_REGISTRO; each
// navigation adds the settings it runs with ("ajustes_vigentes Nombre=0 ..."), each popup that
// opens "ventana_emergente_abierta URL".
//
// Faults, for tests:
//   ZENTH_WEBVIEW2_FALLOS="paso=0x80070005[*n][@k],..."  the step fails with that HRESULT (n times,
//       or always; from its k-th call on, or from the first); steps: version, entorno,
//       entorno_completado, controlador, controlador_completado. The counts start again whenever
//       the variable takes another value.
//   ZENTH_WEBVIEW2_RETRASO_MS=n  every creation step completes n ms later.
//   ZENTH_WEBVIEW2_CAIDA_RENDERER_MS=n  the page's renderer process crashes n ms after the first
//       page finished loading. As documented, ProcessFailed says RENDER_PROCESS_EXITED, the view
//       shows an error page (its Source unchanged) and Reload brings the page back.
//   ZENTH_WEBVIEW2_CAIDA_NAVEGADOR_MS=n  the browser process behind the first view dies n ms after
//       the view's first page finished loading (once per process). As documented, every view of it
//       gets ProcessFailed with BROWSER_PROCESS_EXITED and moves to Closed; the environment's
//       BrowserProcessExited (kind FAILED, with the process id) comes once the whole process group
//       is gone, ZENTH_WEBVIEW2_SALIDA_NAVEGADOR_MS later (300 by default). Until then a new
//       controller fails with ERROR_INVALID_STATE: the documentation warns that creating before
//       BrowserProcessExited "might fail", and the stand-in takes that harder reading. Once for
//       each value the variable takes, so the view created after the failure lives.
//   ZENTH_WEBVIEW2_SIN_RESPUESTA_MS=n  while the page's main thread does not answer (a script that
//       never yields), ProcessFailed says RENDER_PROCESS_UNRESPONSIVE every n ms (5000 by default;
//       0 never), as WebView2 repeats it "every few seconds" until the renderer answers again.
//   ZENTH_WEBVIEW2_INTERFACES=base  an older runtime: only the first version of each interface
//       (ICoreWebView2, ICoreWebView2Controller, ICoreWebView2Environment, ICoreWebView2Settings)
//       is answered, so no ExecuteScriptWithResult, DefaultBackgroundColor, AllowExternalDrop,
//       BrowserProcessExited, nor the later settings.
//
// Other documented rules it holds the caller to:
//   - Close runs the thread's pending messages before it returns, as WebView2's has been seen to
//     (its own window's teardown): the caller's WM_CLOSE, WM_DESTROY or queued work may run inside.
//   - The user data folder is created, but not its parents (whether the runtime would is not
//     documented): a missing parent fails the environment with E_ACCESSDENIED.
//   - One browser per user data folder, across processes: a marker in the folder
//     (zenth-sustituto-navegador.json) names the process whose browser uses it and, once its last
//     view has closed (or that process has gone), until when that browser is still exiting
//     (ZENTH_WEBVIEW2_SALIDA_NAVEGADOR_MS of the process that owned it). A controller created
//     meanwhile from another process fails with ERROR_INVALID_STATE, where WebView2 reports it.
//   - NavigationStarting's Uri for Navigate is the address as Chromium keeps it (data: too), not
//     the caller's string.
// And a screenshot of the page on request: ZenthWebView2Captura (exported).
#include <winsock2.h>
#include <ws2tcpip.h>

#include "launcher/platform/win32/webview2.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <wrl/client.h>

#include <nlohmann/json.hpp>

#include "bases_webview2.h"

using Microsoft::WRL::ComPtr;
using json = nlohmann::json;

namespace {

// What WebView2 has been seen to answer to a call from a thread other than the creator's.
constexpr HRESULT ERROR_OTRO_HILO = static_cast<HRESULT>(0x802A000C);
// Answer to calls on a closed view or controller. A new controller asked for while the failed
// browser is still going away gets the same code.
const HRESULT ERROR_CERRADO = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
// The three messages must stay consecutive and in this order: ~Conexion drains the queue with
// PeekMessageW over the range from MENSAJE_LINEA to MENSAJE_DESCONECTADO. The first two carry a
// heap object in lParam that the receiver must delete; the last carries nothing.
constexpr UINT MENSAJE_LINEA = WM_APP + 1;
constexpr UINT MENSAJE_TAREA = WM_APP + 2;
constexpr UINT MENSAJE_DESCONECTADO = WM_APP + 3;
constexpr const wchar_t* CLASE_OCULTA = L"ZenthWebView2Sustituto";
constexpr const wchar_t* CLASE_HIJA = L"ZenthWebView2SustitutoVista";

// Finds this DLL's handle from the address of one of its own functions. The window classes are
// registered and used under this handle, and a null module name would give the host program's
// instead. UNCHANGED_REFCOUNT leaves the load count alone, so there is nothing to release.
HMODULE modulo_propio() {
    HMODULE m = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&modulo_propio), &m);
    return m;
}

// Null and empty both give an empty string. With length -1 the count includes the final zero, so a
// string of n - 1 bytes is made: L"ñ" gives n = 3 and two bytes. The second call writes that zero
// over the string's own terminator, which is allowed.
std::string utf8(const wchar_t* w) {
    if (w == nullptr || *w == 0) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n > 0 ? n - 1 : 0), '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
    return s;
}

std::wstring utf16(const std::string& s) {
    if (s.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

// Asks Windows directly, since the C runtime keeps its own copy of the environment, which
// SetEnvironmentVariableW does not update. The value may have up to 2047 characters; for a longer
// one the call returns the size it needs, at least 2048, and the result is empty. Unset and empty
// look the same to the caller.
std::string variable(const char* nombre) {
    wchar_t valor[2048];
    const DWORD n = GetEnvironmentVariableW(utf16(nombre).c_str(), valor, 2048);
    return n > 0 && n < 2048 ? utf8(valor) : std::string();
}

// An output string as WebView2 gives one: the caller frees it with CoTaskMemFree.
HRESULT texto_com(const std::string& texto, LPWSTR* salida) {
    if (salida == nullptr) return E_POINTER;
    const std::wstring w = utf16(texto);
    // The block has room for the terminator: "ab" takes three units, six bytes. On failure *salida
    // is left as it was, so a method that promises null on failure has to set it beforehand.
    auto* copia = static_cast<wchar_t*>(CoTaskMemAlloc((w.size() + 1) * sizeof(wchar_t)));
    if (copia == nullptr) return E_OUTOFMEMORY;
    std::copy(w.begin(), w.end(), copia);
    copia[w.size()] = 0;
    *salida = copia;
    return S_OK;
}

// The monitor's scale for a window: its DPI over 96.
double escala_de(HWND ventana) {
    const UINT ppp = ventana != nullptr ? GetDpiForWindow(ventana) : 0;
    return (ppp != 0 ? ppp : 96) / 96.0;
}

// --- keys, as Chromium on Windows turns its window's messages into DOM key events ---------------

// KeyboardEvent.key and .code for the keys that name no character; the rest take their character.
struct NombreTecla {
    WPARAM vk;
    const char* key;
    const char* code;
};
constexpr NombreTecla TECLAS_CON_NOMBRE[] = {
    {VK_RETURN, "Enter", "Enter"},         {VK_TAB, "Tab", "Tab"},
    {VK_BACK, "Backspace", "Backspace"},   {VK_ESCAPE, "Escape", "Escape"},
    {VK_SPACE, " ", "Space"},              {VK_DELETE, "Delete", "Delete"},
    {VK_INSERT, "Insert", "Insert"},       {VK_HOME, "Home", "Home"},
    {VK_END, "End", "End"},                {VK_PRIOR, "PageUp", "PageUp"},
    {VK_NEXT, "PageDown", "PageDown"},     {VK_LEFT, "ArrowLeft", "ArrowLeft"},
    {VK_RIGHT, "ArrowRight", "ArrowRight"}, {VK_UP, "ArrowUp", "ArrowUp"},
    {VK_DOWN, "ArrowDown", "ArrowDown"},   {VK_SHIFT, "Shift", "ShiftLeft"},
    {VK_CONTROL, "Control", "ControlLeft"}, {VK_MENU, "Alt", "AltLeft"},
    {VK_CAPITAL, "CapsLock", "CapsLock"},
};

// DevTools' modifier bits: Alt 1, Ctrl 2, Meta 4, Shift 8, as the thread's key state says at
// this message.
int modificadores() {
    const auto pulsada = [](int vk) { return (GetKeyState(vk) & 0x8000) != 0; };
    return (pulsada(VK_MENU) ? 1 : 0) | (pulsada(VK_CONTROL) ? 2 : 0) |
           (pulsada(VK_LWIN) || pulsada(VK_RWIN) ? 4 : 0) | (pulsada(VK_SHIFT) ? 8 : 0);
}

// One key message as a DevTools Input.dispatchKeyEvent, or null for any other message (and for
// the first half of a character typed as a surrogate pair, kept in `alto` for the second).
json tecla_de(UINT mensaje, WPARAM wparam, LPARAM lparam, wchar_t& alto) {
    const bool abajo = mensaje == WM_KEYDOWN || mensaje == WM_SYSKEYDOWN;
    const bool arriba = mensaje == WM_KEYUP || mensaje == WM_SYSKEYUP;
    if (mensaje == WM_CHAR || mensaje == WM_SYSCHAR) {
        const auto c = static_cast<wchar_t>(wparam);
        if (IS_HIGH_SURROGATE(c)) {
            alto = c;
            return nullptr;
        }
        std::wstring texto;
        if (IS_LOW_SURROGATE(c) && alto != 0) texto += alto;
        alto = 0;
        texto += c;
        const std::string t = utf8(texto.c_str());
        return {{"tipo", "char"}, {"texto", t}, {"modificadores", modificadores()}};
    }
    if (!abajo && !arriba) return nullptr;
    std::string key, code;
    for (const auto& t : TECLAS_CON_NOMBRE)
        if (t.vk == wparam) key = t.key, code = t.code;
    if (key.empty() && ((wparam >= 'A' && wparam <= 'Z') || (wparam >= '0' && wparam <= '9'))) {
        const bool mayuscula = ((GetKeyState(VK_SHIFT) & 0x8000) != 0) != ((GetKeyState(VK_CAPITAL) & 1) != 0);
        const char c = static_cast<char>(wparam);
        key = std::string(1, wparam <= '9' || mayuscula ? c : static_cast<char>(c - 'A' + 'a'));
        code = (wparam <= '9' ? "Digit" : "Key") + std::string(1, c);
    } else if (key.empty() && wparam >= VK_F1 && wparam <= VK_F24) {
        key = code = "F" + std::to_string(wparam - VK_F1 + 1);
    }
    return {{"tipo", abajo ? "rawKeyDown" : "keyUp"},
            {"vk", static_cast<int>(wparam)},
            {"key", key},
            {"code", code},
            {"repeticion", abajo && (lparam & (1L << 30)) != 0},
            {"modificadores", modificadores()}};
}

// --- the record of calls, and the injected faults --------------------------------------------

std::mutex mutex_registro;

// Reads the variable on each call, so a test can start or stop the record while the DLL stays
// loaded. The file is opened, appended to and closed for each line, which lets the test read
// finished lines while the program runs. Binary mode keeps "\n" as one byte, so lines compare
// equal without a trailing "\r". With no path, or a file that cannot be opened, the line is
// dropped.
void anotar(const std::string& linea) {
    const std::string ruta = variable("ZENTH_WEBVIEW2_REGISTRO");
    if (ruta.empty()) return;
    std::lock_guard lock(mutex_registro);
    FILE* f = _wfopen(utf16(ruta).c_str(), L"ab");
    if (f == nullptr) return;
    std::fprintf(f, "%s\n", linea.c_str());
    std::fclose(f);
}

// Guards the three variables below. anotar is called while it is held, so the order is this lock
// first and mutex_registro second; anotar takes no other lock.
std::mutex mutex_fallos;
std::string fallos_pedidos;  // the value the counts below belong to
// Times each step has failed, compared with the *n limit. The map below counts how often a step
// was reached, compared with @k, and only for steps that have an entry in the list.
std::map<std::string, int> fallos_usados;
std::map<std::string, int> llamadas_paso;

// The HRESULT the test asked this step to fail with, or S_OK.
HRESULT fallo(const std::string& paso) {
    const std::string lista = variable("ZENTH_WEBVIEW2_FALLOS");
    {
        std::lock_guard lock(mutex_fallos);
        // Any change to the value, even to another step's entry, restarts the counts of every
        // step.
        if (lista != fallos_pedidos) {
            fallos_pedidos = lista;
            fallos_usados.clear();
            llamadas_paso.clear();
        }
    }
    size_t inicio = 0;
    // Looks for the first entry of this step; later entries for the same step are not read. For
    // "entorno=0x80070005*2@3" the value splits at '*' (position 10) and '@' (position 12) into
    // the code, veces = 2 and primera = 3: calls 1 and 2 return S_OK, calls 3 and 4 fail, and from
    // call 5 on it returns S_OK again.
    while (inicio < lista.size()) {
        size_t fin = lista.find(',', inicio);
        if (fin == std::string::npos) fin = lista.size();
        const std::string entrada = lista.substr(inicio, fin - inicio);
        inicio = fin + 1;
        const size_t igual = entrada.find('=');
        if (igual == std::string::npos || entrada.substr(0, igual) != paso) continue;
        const std::string valor = entrada.substr(igual + 1);
        const size_t por = valor.find('*');
        const size_t desde = valor.find('@');
        // npos is the largest size_t, so min() picks whichever separator comes first, or the whole
        // value when there is none. strtoul is needed because a failure code such as 0x80070005
        // does not fit a signed 32-bit long; base 0 accepts the 0x prefix.
        const auto hr = static_cast<HRESULT>(std::strtoul(valor.substr(0, std::min(por, desde)).c_str(), nullptr, 0));
        // atoi stops at the first character that is not a digit, so "2@3" gives 2. -1 stands for
        // no limit.
        const int veces = por == std::string::npos ? -1 : std::atoi(valor.c_str() + por + 1);
        const int primera = desde == std::string::npos ? 1 : std::atoi(valor.c_str() + desde + 1);
        std::lock_guard lock(mutex_fallos);
        if (++llamadas_paso[paso] < primera) return S_OK;
        int& usados = fallos_usados[paso];
        if (veces >= 0 && usados >= veces) return S_OK;
        ++usados;
        anotar("fallo " + paso);
        return hr;
    }
    return S_OK;
}

// An older runtime's interfaces only (ZENTH_WEBVIEW2_INTERFACES=base).
bool solo_base() { return variable("ZENTH_WEBVIEW2_INTERFACES") == "base"; }

// Is iid one of `versiones` (oldest first) this runtime answers?
bool admite_version(REFIID iid, std::initializer_list<const IID*> versiones) {
    for (const IID* i : versiones) {
        if (IsEqualIID(iid, *i)) return true;
        if (solo_base()) return false;
    }
    return false;
}

// Unset or not a number gives 0, and publicar then posts the task without a timer.
unsigned retraso_ms() { return static_cast<unsigned>(std::strtoul(variable("ZENTH_WEBVIEW2_RETRASO_MS").c_str(), nullptr, 10)); }

// The browser process group of this process's environments is still going away after a failure:
// BrowserProcessExited has not been raised yet.
std::atomic<bool> navegador_saliendo{false};
// The value of ZENTH_WEBVIEW2_CAIDA_NAVEGADOR_MS whose failure has happened: not again in the view
// created after it.
std::mutex mutex_caida;
// Set when the crash is scheduled, not when it happens, so a second page that finishes loading
// during the delay does not schedule another. Guarded by mutex_caida.
std::string caida_navegador_hecha;

// --- one browser per user data folder, across processes ---------------------------------------

constexpr const wchar_t* MARCA_NAVEGADOR = L"zenth-sustituto-navegador.json";
std::mutex mutex_marca;

// Wall-clock milliseconds: the marker is read by other processes.
std::int64_t ahora_epoca_ms() {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    ULARGE_INTEGER u;
    u.LowPart = ft.dwLowDateTime;
    u.HighPart = ft.dwHighDateTime;
    return static_cast<std::int64_t>((u.QuadPart - 116444736000000000ULL) / 10000);
}

bool proceso_vivo(DWORD pid) {
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (h == nullptr) return false;
    const bool vivo = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
    CloseHandle(h);
    return vivo;
}

unsigned salida_navegador_ms(unsigned por_defecto) {
    const std::string valor = variable("ZENTH_WEBVIEW2_SALIDA_NAVEGADOR_MS");
    return valor.empty() ? por_defecto : static_cast<unsigned>(std::strtoul(valor.c_str(), nullptr, 10));
}

json leer_marca(const std::filesystem::path& carpeta) {
    FILE* f = _wfopen((carpeta / MARCA_NAVEGADOR).c_str(), L"rb");
    if (f == nullptr) return json::object();
    std::string texto;
    char bloque[512];
    for (size_t n; (n = std::fread(bloque, 1, sizeof bloque, f)) > 0;) texto.append(bloque, n);
    std::fclose(f);
    json m = json::parse(texto, nullptr, false);
    return m.is_object() ? m : json::object();
}

void escribir_marca(const std::filesystem::path& carpeta, const json& m) {
    const std::filesystem::path destino = carpeta / MARCA_NAVEGADOR;
    std::filesystem::path temporal = destino;
    temporal += L"." + std::to_wstring(GetCurrentProcessId());
    FILE* f = _wfopen(temporal.c_str(), L"wb");
    if (f == nullptr) return;
    const std::string texto = m.dump();
    std::fwrite(texto.data(), 1, texto.size(), f);
    std::fclose(f);
    if (!MoveFileExW(temporal.c_str(), destino.c_str(), MOVEFILE_REPLACE_EXISTING)) DeleteFileW(temporal.c_str());
}

// A view is about to be created on `carpeta`: true when another process's browser still holds the
// folder while it exits (WebView2 shares one browser per folder; creating before the old one is
// gone may fail). Otherwise this process's browser takes the folder.
bool carpeta_saliendo_de_otro(const std::filesystem::path& carpeta) {
    if (carpeta.empty()) return false;
    std::lock_guard lock(mutex_marca);
    json m = leer_marca(carpeta);
    const auto pid = m.value("pid", 0ul);
    const std::int64_t ahora = ahora_epoca_ms();
    if (pid != 0 && pid != GetCurrentProcessId()) {
        if (m.value("estado", "") == "abierto") {
            // A live process's browser is shared; a dead one's begins to exit now.
            if (proceso_vivo(static_cast<DWORD>(pid))) return false;
            m["estado"] = "saliendo";
            m["hasta"] = ahora + m.value("demora_ms", std::int64_t{0});
            escribir_marca(carpeta, m);
        }
        if (m.value("estado", "") == "saliendo" && ahora < m.value("hasta", std::int64_t{0})) {
            anotar("carpeta de datos en uso por el navegador de otro proceso");
            return true;
        }
    }
    escribir_marca(carpeta, {{"pid", GetCurrentProcessId()}, {"estado", "abierto"}, {"demora_ms", salida_navegador_ms(0)}});
    return false;
}

// This process's last view on `carpeta` closed: its browser exits, taking its time.
void soltar_carpeta(const std::filesystem::path& carpeta) {
    if (carpeta.empty()) return;
    std::lock_guard lock(mutex_marca);
    const json m = leer_marca(carpeta);
    if (m.value("pid", 0ul) != GetCurrentProcessId()) return;
    escribir_marca(carpeta, {{"pid", GetCurrentProcessId()},
                             {"estado", "saliendo"},
                             {"hasta", ahora_epoca_ms() + salida_navegador_ms(0)}});
}

// --- COM objects -------------------------------------------------------------------------------

template <typename Base>
class Objeto : public Base {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** objeto) override {
        if (objeto == nullptr) return E_POINTER;
        // The same pointer serves every accepted interface, because the versions of a WebView2
        // interface derive from one another in a single line. admite() must therefore list only
        // interfaces that Base derives from. The caller receives a reference of its own.
        if (IsEqualIID(iid, IID_IUnknown) || admite(iid)) {
            *objeto = static_cast<Base*>(this);
            this->AddRef();
            return S_OK;
        }
        *objeto = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++referencias_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The test below uses the value returned by the decrement itself; reading referencias_
        // again could see another thread's change and delete twice.
        const ULONG quedan = --referencias_;
        if (quedan == 0) delete this;
        return quedan;
    }

protected:
    virtual ~Objeto() = default;
    virtual bool admite(REFIID iid) const = 0;

private:
    std::atomic<ULONG> referencias_{1};
};

template <typename T, typename... A>
ComPtr<T> crear(A&&... a) {
    ComPtr<T> p;
    // Attach takes over the reference the object is born with. A plain assignment would add a
    // second one, and the object would never be freed.
    p.Attach(new T(std::forward<A>(a)...));
    return p;
}

// The handlers of one event. Tokens grow from 1 and the map is ordered by them, so handlers run in
// the order they were added. Each is held by a counted reference until it is removed or the list
// is emptied. There is no lock, so it has to be used on the creating thread.
template <typename Manejador>
class Eventos {
public:
    HRESULT agregar(Manejador* m, EventRegistrationToken* marca) {
        if (m == nullptr || marca == nullptr) return E_POINTER;
        marca->value = ++siguiente_;
        lista_[marca->value] = m;
        return S_OK;
    }
    HRESULT quitar(EventRegistrationToken marca) {
        lista_.erase(marca.value);
        return S_OK;
    }
    template <typename... A>
    void lanzar(A... a) {
        const auto copia = lista_;  // a handler may add or remove handlers
        // The copy also holds references, so a handler removed by an earlier one in this round is
        // still alive and is still called. The results of Invoke are ignored.
        for (const auto& [marca, m] : copia) m->Invoke(a...);
    }
    // Emptying the list releases the handlers, which breaks the cycle when a handler itself holds
    // a reference to the view.
    void vaciar() { lista_.clear(); }

private:
    std::int64_t siguiente_ = 0;
    std::map<std::int64_t, ComPtr<Manejador>> lista_;
};

// --- the connection to motor.mjs, and the creating thread's message loop -------------------------

class Vista;
class Entorno;

// One per environment. A reader thread takes the engine's lines and posts each to a hidden window
// of the creating thread, where answers and events are handled: nothing reaches the caller on any
// other thread, nor inside one of its calls.
class Conexion : public std::enable_shared_from_this<Conexion> {
public:
    using AlResponder = std::function<void(const json&)>;

    static std::shared_ptr<Conexion> abrir(unsigned short puerto, HRESULT& error) {
        // The constructor is private, so make_shared cannot reach it. A shared_ptr must own the
        // object from the start, because shared_from_this is used later on.
        auto c = std::shared_ptr<Conexion>(new Conexion());
        // The thread that calls abrir becomes the creating thread: the hidden window made below
        // belongs to it, so its message loop delivers the answers and events.
        c->hilo_creador_ = GetCurrentThreadId();
        static std::atomic<UINT32> siguiente_pid{7000};
        // An invented process id, different for each connection: 7004 for the first, 7008 for the
        // second. BrowserProcessExited reports it.
        c->pid_navegador_ = siguiente_pid += 4;
        c->ventana_ = CreateWindowExW(0, CLASE_OCULTA, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, modulo_propio(),
                                      nullptr);
        if (c->ventana_ == nullptr) {
            error = HRESULT_FROM_WIN32(GetLastError());
            return nullptr;
        }
        // procedimiento finds the connection through this raw pointer. It is set before the reader
        // thread starts, so no engine line can arrive at a window without its object.
        SetWindowLongPtrW(c->ventana_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(c.get()));
        c->socket_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in direccion{};
        direccion.sin_family = AF_INET;
        direccion.sin_port = htons(puerto);
        direccion.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // On either failure the shared_ptr is dropped, and the destructor undoes what was made so
        // far: the socket if there is one, then the window.
        if (c->socket_ == INVALID_SOCKET ||
            connect(c->socket_, reinterpret_cast<sockaddr*>(&direccion), sizeof direccion) != 0) {
            error = E_FAIL;  // the runtime could not start
            return nullptr;
        }
        // The thread gets copies of the window handle and the socket, not the object. It therefore
        // neither touches the connection's members nor keeps it alive, and the destructor can join
        // it.
        const HWND ventana = c->ventana_;
        const SOCKET s = c->socket_;
        c->lector_ = std::thread([ventana, s] { leer(ventana, s); });
        return c;
    }

    ~Conexion() {
        // The order matters. Shutting the socket down makes the blocked recv return, so the thread
        // ends and can be joined; after the join no more lines are posted, and the queue can be
        // emptied for good.
        if (socket_ != INVALID_SOCKET) {
            shutdown(socket_, SD_BOTH);
            closesocket(socket_);
        }
        if (lector_.joinable()) lector_.join();
        if (ventana_ != nullptr) {
            SetWindowLongPtrW(ventana_, GWLP_USERDATA, 0);
            // Messages still queued own heap objects that DestroyWindow would not free. Delayed
            // tasks are not in the queue; they live in temporizadores_ and go with it.
            MSG m;
            while (PeekMessageW(&m, ventana_, MENSAJE_LINEA, MENSAJE_DESCONECTADO, PM_REMOVE)) descartar(m);
            DestroyWindow(ventana_);
        }
    }

    bool en_su_hilo() const { return GetCurrentThreadId() == hilo_creador_; }

    void usar_carpeta(std::filesystem::path carpeta) { carpeta_datos_ = std::move(carpeta); }
    const std::filesystem::path& carpeta() const { return carpeta_datos_; }

    // Sends one request; al_responder runs later on the creating thread (never for a view closed
    // meanwhile: the view drops it).
    void pedir(json peticion, AlResponder al_responder) {
        // Also held while sending, so requests from two threads cannot mix within a line and an
        // answer cannot be looked up before its callback is stored. A request with no callback
        // leaves no entry, and al_recibir drops its answer.
        std::lock_guard lock(mutex_);
        const std::int64_t id = ++siguiente_id_;
        peticion["id"] = id;
        if (al_responder) pendientes_[id] = std::move(al_responder);
        // dump without indentation puts the object on one line and escapes line breaks inside
        // strings, so the added "\n" is the one that ends the request. Invalid UTF-8 is replaced
        // rather than throwing.
        const std::string linea = peticion.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
        size_t enviado = 0;
        while (enviado < linea.size()) {
            const int n = send(socket_, linea.data() + enviado, static_cast<int>(linea.size() - enviado), 0);
            if (n <= 0) break;
            enviado += static_cast<size_t>(n);
        }
    }

    // Runs tarea on the creating thread from its message loop, after `ms` milliseconds.
    void publicar(std::function<void()> tarea, unsigned ms = 0) {
        if (ms == 0) {
            // The heap copy belongs to the message once it is posted: procedimiento deletes it
            // after running it, or descartar if the connection ends first. If posting fails it is
            // deleted here.
            auto* t = new std::function<void()>(std::move(tarea));
            if (!PostMessageW(ventana_, MENSAJE_TAREA, 0, reinterpret_cast<LPARAM>(t))) delete t;
            return;
        }
        std::lock_guard lock(mutex_);
        // A delayed task waits in the map under its timer's id, which WM_TIMER brings back in
        // wparam. SetTimer needs a window of the calling thread, so delays have to be asked for on
        // the creating thread; it raises very short ones to 10 ms.
        const UINT_PTR id = ++siguiente_temporizador_;
        temporizadores_[id] = std::move(tarea);
        SetTimer(ventana_, id, ms, nullptr);
    }

    void registrar(std::int64_t id, Vista* v) { vistas_[id] = v; }
    bool viva(std::int64_t id) const { return vistas_.count(id) != 0; }
    void olvidar(std::int64_t id);
    std::int64_t nueva_vista() { return ++siguiente_vista_; }
    void registrar_entorno(Entorno* e) { entornos_.push_back(e); }
    void olvidar_entorno(Entorno* e) { entornos_.erase(std::remove(entornos_.begin(), entornos_.end(), e), entornos_.end()); }

    // The browser process dies: its views fail and close, and the environments hear of the exit
    // once the process group is gone.
    void caer_navegador();

    static LRESULT CALLBACK procedimiento(HWND hwnd, UINT mensaje, WPARAM wparam, LPARAM lparam);

private:
    Conexion() = default;

    static void leer(HWND ventana, SOCKET s) {
        // Holds the end of a line not yet complete. If recv gives "ab\ncd" and then "ef\n", the
        // first turn posts "ab" and keeps "cd", the second posts "cdef".
        std::string resto;
        char bufer[16384];
        for (;;) {
            const int n = recv(s, bufer, sizeof bufer, 0);
            if (n <= 0) break;
            resto.append(bufer, static_cast<size_t>(n));
            size_t fin;
            while ((fin = resto.find('\n')) != std::string::npos) {
                auto* linea = new std::string(resto.substr(0, fin));
                resto.erase(0, fin + 1);
                if (!PostMessageW(ventana, MENSAJE_LINEA, 0, reinterpret_cast<LPARAM>(linea))) delete linea;
            }
        }
        // Posted last, so the lines received before it are handled first.
        PostMessageW(ventana, MENSAJE_DESCONECTADO, 0, 0);
    }

    static void descartar(const MSG& m) {
        if (m.message == MENSAJE_LINEA) delete reinterpret_cast<std::string*>(m.lParam);
        if (m.message == MENSAJE_TAREA) delete reinterpret_cast<std::function<void()>*>(m.lParam);
    }

    void al_recibir(const std::string& linea);
    void al_desconectar();

    DWORD hilo_creador_ = 0;
    HWND ventana_ = nullptr;
    SOCKET socket_ = INVALID_SOCKET;
    std::thread lector_;
    std::mutex mutex_;
    std::int64_t siguiente_id_ = 0;
    std::map<std::int64_t, AlResponder> pendientes_;  // guarded by mutex_
    UINT_PTR siguiente_temporizador_ = 0;
    std::map<UINT_PTR, std::function<void()>> temporizadores_;  // guarded by mutex_
    std::int64_t siguiente_vista_ = 0;
    std::map<std::int64_t, Vista*> vistas_;  // creating thread only
    std::vector<Entorno*> entornos_;         // creating thread only
    bool saliendo_ = false;                  // after a failure, until BrowserProcessExited
    UINT32 pid_navegador_ = 0;
    std::filesystem::path carpeta_datos_;

    void salir_navegador(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND tipo);
};

// The view created last, for the test-only exports (a screenshot asked from any thread).
std::mutex mutex_ultima;
// Weak, so a finished connection is not kept alive for the sake of a screenshot. It is written and
// read together with ultima_vista under mutex_ultima, so the id belongs to that connection.
std::weak_ptr<Conexion> ultima_conexion;
std::int64_t ultima_vista = 0;

// --- event arguments -------------------------------------------------------------------------

class ArgsMensaje final : public Objeto<Base_ICoreWebView2WebMessageReceivedEventArgs> {
public:
    ArgsMensaje(std::string fuente, std::string json, std::optional<std::string> texto)
        : fuente_(std::move(fuente)), json_(std::move(json)), texto_(std::move(texto)) {}
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override { return texto_com(fuente_, source); }
    HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* webMessageAsJson) override {
        return texto_com(json_, webMessageAsJson);
    }
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* webMessageAsString) override {
        if (webMessageAsString == nullptr) return E_POINTER;
        *webMessageAsString = nullptr;
        // The output is already null at this point, so a caller that frees it after E_INVALIDARG
        // frees nothing.
        if (!texto_) return E_INVALIDARG;
        return texto_com(*texto_, webMessageAsString);
    }

protected:
    bool admite(REFIID iid) const override { return IsEqualIID(iid, IID_ICoreWebView2WebMessageReceivedEventArgs); }

private:
    std::string fuente_, json_;
    std::optional<std::string> texto_;
};

// Offers the first version of the interface alone: asking for a later one gives E_NOINTERFACE,
// which the caller has to cope with.
class ArgsFallo final : public Objeto<Base_ICoreWebView2ProcessFailedEventArgs> {
public:
    explicit ArgsFallo(COREWEBVIEW2_PROCESS_FAILED_KIND tipo) : tipo_(tipo) {}
    HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
        if (kind == nullptr) return E_POINTER;
        *kind = tipo_;
        return S_OK;
    }

protected:
    bool admite(REFIID iid) const override { return IsEqualIID(iid, IID_ICoreWebView2ProcessFailedEventArgs); }

private:
    COREWEBVIEW2_PROCESS_FAILED_KIND tipo_;
};

class ArgsSalidaNavegador final : public Objeto<Base_ICoreWebView2BrowserProcessExitedEventArgs> {
public:
    ArgsSalidaNavegador(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND tipo, UINT32 pid) : tipo_(tipo), pid_(pid) {}
    HRESULT STDMETHODCALLTYPE get_BrowserProcessExitKind(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND* value) override {
        if (value == nullptr) return E_POINTER;
        *value = tipo_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* value) override {
        if (value == nullptr) return E_POINTER;
        *value = pid_;
        return S_OK;
    }

protected:
    bool admite(REFIID iid) const override { return IsEqualIID(iid, IID_ICoreWebView2BrowserProcessExitedEventArgs); }

private:
    COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND tipo_;
    UINT32 pid_;
};

// Wraps the engine's "excepcion" object. A field the engine left out reads as 0, an empty text or,
// for the JSON form, "{}".
class ExcepcionScript final : public Objeto<Base_ICoreWebView2ScriptException> {
public:
    explicit ExcepcionScript(json datos) : datos_(std::move(datos)) {}
    HRESULT STDMETHODCALLTYPE get_LineNumber(UINT32* value) override {
        if (value == nullptr) return E_POINTER;
        *value = datos_.value("linea", 0u);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ColumnNumber(UINT32* value) override {
        if (value == nullptr) return E_POINTER;
        *value = datos_.value("columna", 0u);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* value) override { return texto_com(datos_.value("nombre", ""), value); }
    HRESULT STDMETHODCALLTYPE get_Message(LPWSTR* value) override {
        return texto_com(datos_.value("mensaje", ""), value);
    }
    HRESULT STDMETHODCALLTYPE get_ToJson(LPWSTR* value) override { return texto_com(datos_.value("json", "{}"), value); }

protected:
    bool admite(REFIID iid) const override { return IsEqualIID(iid, IID_ICoreWebView2ScriptException); }

private:
    json datos_;
};

// The outcome of ExecuteScriptWithResult. excepcion_ decides get_Succeeded, so a null one means
// success; texto_ has a value when the result was a string.
class ResultadoScript final : public Objeto<Base_ICoreWebView2ExecuteScriptResult> {
public:
    ResultadoScript(std::string json_valor, std::optional<std::string> texto, ComPtr<ExcepcionScript> excepcion)
        : json_(std::move(json_valor)), texto_(std::move(texto)), excepcion_(std::move(excepcion)) {}
    HRESULT STDMETHODCALLTYPE get_ResultAsJson(LPWSTR* jsonResult) override { return texto_com(json_, jsonResult); }
    HRESULT STDMETHODCALLTYPE TryGetResultAsString(LPWSTR* stringResult, BOOL* value) override {
        if (stringResult == nullptr || value == nullptr) return E_POINTER;
        *stringResult = nullptr;
        *value = texto_.has_value();
        // A result that is not a string is no error here: S_OK, a null string and FALSE in value.
        // The message arguments answer E_INVALIDARG in the same situation.
        return texto_ ? texto_com(*texto_, stringResult) : S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Succeeded(BOOL* value) override {
        if (value == nullptr) return E_POINTER;
        *value = excepcion_ == nullptr;
        return S_OK;
    }
    // S_OK with no object when the script did not throw, as documented.
    HRESULT STDMETHODCALLTYPE get_Exception(ICoreWebView2ScriptException** exception) override {
        if (exception == nullptr) return E_POINTER;
        *exception = excepcion_.Get();
        if (*exception != nullptr) (*exception)->AddRef();
        return S_OK;
    }

protected:
    bool admite(REFIID iid) const override { return IsEqualIID(iid, IID_ICoreWebView2ExecuteScriptResult); }

private:
    std::string json_;
    std::optional<std::string> texto_;
    ComPtr<ExcepcionScript> excepcion_;
};

// One object is passed to every handler in turn, and the view reads cancelada() after the last
// one. A later handler can therefore undo what an earlier one set.
class ArgsNavegacion final : public Objeto<Base_ICoreWebView2NavigationStartingEventArgs> {
public:
    ArgsNavegacion(std::string uri, bool usuario, bool redirigida, std::int64_t id)
        : uri_(std::move(uri)), usuario_(usuario), redirigida_(redirigida), id_(id) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return texto_com(uri_, uri); }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
        if (value == nullptr) return E_POINTER;
        *value = usuario_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override {
        if (value == nullptr) return E_POINTER;
        *value = redirigida_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* value) override {
        if (value == nullptr) return E_POINTER;
        *value = cancelar_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
        cancelar_ = value ? TRUE : FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* value) override {
        if (value == nullptr) return E_POINTER;
        *value = static_cast<UINT64>(id_);
        return S_OK;
    }
    bool cancelada() const { return cancelar_ != FALSE; }

protected:
    bool admite(REFIID iid) const override { return IsEqualIID(iid, IID_ICoreWebView2NavigationStartingEventArgs); }

private:
    std::string uri_;
    BOOL usuario_, redirigida_;
    std::int64_t id_;
    BOOL cancelar_ = FALSE;
};

class ArgsVentanaNueva final : public Objeto<Base_ICoreWebView2NewWindowRequestedEventArgs> {
public:
    ArgsVentanaNueva(std::string uri, bool usuario) : uri_(std::move(uri)), usuario_(usuario) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return texto_com(uri_, uri); }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
        if (value == nullptr) return E_POINTER;
        *value = usuario_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override {
        if (value == nullptr) return E_POINTER;
        *value = manejada_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
        manejada_ = value ? TRUE : FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** value) override {
        if (value == nullptr) return E_POINTER;
        *value = nullptr;
        return S_OK;
    }
    // Handing the popup to a web view of the caller's is not implemented (put_NewWindow stays
    // E_NOTIMPL), so a popup opens exactly when Handled is left FALSE.
    bool manejada() const { return manejada_ != FALSE; }

protected:
    bool admite(REFIID iid) const override { return IsEqualIID(iid, IID_ICoreWebView2NewWindowRequestedEventArgs); }

private:
    std::string uri_;
    BOOL usuario_;
    BOOL manejada_ = FALSE;
};

// --- settings ---------------------------------------------------------------------------------

class Ajustes final : public Objeto<Base_ICoreWebView2Settings9> {
public:
    explicit Ajustes(std::shared_ptr<Conexion> c) : conexion_(std::move(c)) {}

#define ZENTH_AJUSTE(Nombre, campo)                                            \
    HRESULT STDMETHODCALLTYPE get_##Nombre(BOOL* valor) override {             \
        if (!conexion_->en_su_hilo()) return ERROR_OTRO_HILO;                  \
        if (valor == nullptr) return E_POINTER;                                \
        *valor = campo;                                                        \
        return S_OK;                                                           \
    }                                                                          \
    HRESULT STDMETHODCALLTYPE put_##Nombre(BOOL valor) override {              \
        if (!conexion_->en_su_hilo()) return ERROR_OTRO_HILO;                  \
        campo = valor ? TRUE : FALSE;                                          \
        anotar(std::string("put_" #Nombre " ") + (campo ? "1" : "0"));         \
        return S_OK;                                                           \
    }
    ZENTH_AJUSTE(IsScriptEnabled, script_)
    ZENTH_AJUSTE(IsWebMessageEnabled, mensajes_)
    ZENTH_AJUSTE(AreDefaultScriptDialogsEnabled, dialogos_)
    ZENTH_AJUSTE(IsStatusBarEnabled, barra_estado_)
    ZENTH_AJUSTE(AreDevToolsEnabled, devtools_)
    ZENTH_AJUSTE(AreDefaultContextMenusEnabled, menu_contextual_)
    ZENTH_AJUSTE(AreHostObjectsAllowed, objetos_anfitrion_)
    ZENTH_AJUSTE(IsZoomControlEnabled, zoom_)
    ZENTH_AJUSTE(IsBuiltInErrorPageEnabled, pagina_error_)
    ZENTH_AJUSTE(AreBrowserAcceleratorKeysEnabled, teclas_)
    ZENTH_AJUSTE(IsSwipeNavigationEnabled, deslizar_)
    ZENTH_AJUSTE(IsPinchZoomEnabled, pellizco_)
#undef ZENTH_AJUSTE

    // A top-level navigation starts: it runs with the values set until now; whatever is set later
    // waits for the next one.
    void al_empezar_navegacion() {
        vigentes_ = {{"AreDevToolsEnabled", devtools_},
                     {"AreDefaultContextMenusEnabled", menu_contextual_},
                     {"AreBrowserAcceleratorKeysEnabled", teclas_},
                     {"IsZoomControlEnabled", zoom_},
                     {"IsSwipeNavigationEnabled", deslizar_},
                     {"IsPinchZoomEnabled", pellizco_},
                     {"IsStatusBarEnabled", barra_estado_},
                     {"IsScriptEnabled", script_},
                     {"IsWebMessageEnabled", mensajes_}};
        std::string linea = "ajustes_vigentes";
        for (const auto& [nombre, valor] : vigentes_) linea += " " + nombre + "=" + (valor ? "1" : "0");
        anotar(linea);
    }

protected:
    bool admite(REFIID iid) const override {
        return admite_version(iid, {&IID_ICoreWebView2Settings, &IID_ICoreWebView2Settings2, &IID_ICoreWebView2Settings3,
                                    &IID_ICoreWebView2Settings4, &IID_ICoreWebView2Settings5, &IID_ICoreWebView2Settings6,
                                    &IID_ICoreWebView2Settings7, &IID_ICoreWebView2Settings8, &IID_ICoreWebView2Settings9});
    }

private:
    std::shared_ptr<Conexion> conexion_;
    // Every one of these is on until the application turns it off.
    BOOL script_ = TRUE, mensajes_ = TRUE, dialogos_ = TRUE, barra_estado_ = TRUE, devtools_ = TRUE,
         menu_contextual_ = TRUE, objetos_anfitrion_ = TRUE, zoom_ = TRUE, pagina_error_ = TRUE, teclas_ = TRUE,
         deslizar_ = TRUE, pellizco_ = TRUE;
    std::vector<std::pair<std::string, BOOL>> vigentes_;
};

// --- the web view and its controller -------------------------------------------------------------

class Vista final : public Objeto<Base_ICoreWebView2_21> {
public:
    Vista(std::shared_ptr<Conexion> c, std::int64_t id)
        : conexion_(std::move(c)), id_(id), ajustes_(crear<Ajustes>(conexion_)) {
        // From here on the engine's events for this id reach the view. The entry is a plain
        // pointer, so cerrar() has to run before the object goes; the controller does that, in its
        // destructor at the latest.
        conexion_->registrar(id_, this);
        std::lock_guard lock(mutex_ultima);
        ultima_conexion = conexion_;
        ultima_vista = id_;
    }

    void cerrar() {
        if (cerrada_) return;
        // Set before anything else, so a second call returns at once and late events or answers
        // find the view closed.
        cerrada_ = true;
        conexion_->olvidar(id_);
        conexion_->pedir({{"op", "cerrar_vista"}, {"vista", id_}}, nullptr);
        mensajes_.vaciar();
        fallos_.vaciar();
        navegaciones_.vaciar();
        ventanas_.vaciar();
    }
    bool cerrada() const { return cerrada_; }

    void al_evento(const json& e) {
        if (cerrada_) return;
        const std::string nombre = e.value("evento", "");
        if (nombre == "fuente") {
            fuente_ = e.value("url", "");
        } else if (nombre == "mensaje") {
            // A child frame's message belongs to that frame's own event, never to the view's.
            if (!e.value("principal", false)) return;
            std::optional<std::string> texto;
            if (e.contains("texto") && e["texto"].is_string()) texto = e["texto"].get<std::string>();
            auto args = crear<ArgsMensaje>(e.value("fuente", ""), e.value("json", "null"), std::move(texto));
            mensajes_.lanzar(static_cast<ICoreWebView2*>(this), args.Get());
        } else if (nombre == "navegacion_completada") {
            if (e.value("ok", false) && !caida_programada_) programar_caida();
            if (e.value("ok", false)) programar_caida_navegador();
        } else if (nombre == "navegacion_iniciada") {
            empezar_navegacion(e);
        } else if (nombre == "ventana_nueva") {
            pedir_ventana(e);
        } else if (nombre == "sin_respuesta") {
            anotar("ProcessFailed sin_respuesta");
            auto args = crear<ArgsFallo>(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
            fallos_.lanzar(static_cast<ICoreWebView2*>(this), args.Get());
        } else if (nombre == "proceso_caido") {
            anotar("ProcessFailed renderer");
            auto args = crear<ArgsFallo>(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
            fallos_.lanzar(static_cast<ICoreWebView2*>(this), args.Get());
        }
    }

    void al_perder_navegador() {
        if (cerrada_) return;
        anotar("ProcessFailed navegador");
        auto args = crear<ArgsFallo>(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
        // The event is raised before cerrar(), which empties the handler lists; the other way
        // round nobody would be told. While the handlers run, the view still answers calls.
        fallos_.lanzar(static_cast<ICoreWebView2*>(this), args.Get());
        cerrar();
    }

    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
        if (HRESULT hr = comprobar(); FAILED(hr)) return hr;
        if (settings == nullptr) return E_POINTER;
        return ajustes_->QueryInterface(IID_ICoreWebView2Settings, reinterpret_cast<void**>(settings));
    }
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override {
        if (HRESULT hr = comprobar(); FAILED(hr)) return hr;
        return texto_com(fuente_, uri);
    }
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
        if (HRESULT hr = comprobar(); FAILED(hr)) return hr;
        if (uri == nullptr) return E_INVALIDARG;
        const std::string u = utf8(uri);
        // A bare name is refused, an absolute address with a scheme accepted.
        if (u.find(':') == std::string::npos) return E_INVALIDARG;
        anotar("Navigate " + u);
        // The answer is not awaited: S_OK means the request was handed over, and the outcome comes
        // later as events.
        conexion_->pedir({{"op", "navegar"}, {"vista", id_}, {"url", u}}, nullptr);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Reload() override {
        if (HRESULT hr = comprobar(); FAILED(hr)) return hr;
        anotar("Reload");
        conexion_->pedir({{"op", "recargar"}, {"vista", id_}}, nullptr);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR javaScript, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
        if (HRESULT hr = comprobar(); FAILED(hr)) return hr;
        if (javaScript == nullptr) return E_INVALIDARG;
        anotar("AddScriptToExecuteOnDocumentCreated");
        ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> m(handler);
        const std::int64_t n = ++scripts_;
        // self keeps the view alive until the answer comes, so cerrada_ can be read through this.
        // Script ids are the numbers 1, 2, 3 and so on within each view, given as text.
        conexion_->pedir({{"op", "script_inicial"}, {"vista", id_}, {"script", utf8(javaScript)}},
                         [this, self = ComPtr<Vista>(this), m, n](const json& r) {
                             if (cerrada_ || !m) return;
                             const std::wstring id = std::to_wstring(n);
                             m->Invoke(r.value("ok", false) ? S_OK : E_FAIL, id.c_str());
                         });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR javaScript, ICoreWebView2ExecuteScriptCompletedHandler* handler) override {
        if (HRESULT hr = comprobar(); FAILED(hr)) return hr;
        if (javaScript == nullptr) return E_INVALIDARG;
        anotar("ExecuteScript");
        ComPtr<ICoreWebView2ExecuteScriptCompletedHandler> m(handler);
        evaluar(javaScript, [m](const json& r) {
            if (!m) return;
            if (!r.value("ok", false)) {
                m->Invoke(E_FAIL, nullptr);
                return;
            }
            // A thrown exception gives "null", like undefined: the caller cannot tell them apart here.
            const std::wstring j = utf16(r.value("json", "null"));
            m->Invoke(S_OK, j.c_str());
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ExecuteScriptWithResult(LPCWSTR javaScript,
                                                      ICoreWebView2ExecuteScriptWithResultCompletedHandler* handler) override {
        if (HRESULT hr = comprobar(); FAILED(hr)) return hr;
        if (javaScript == nullptr) return E_INVALIDARG;
        anotar("ExecuteScriptWithResult");
        ComPtr<ICoreWebView2ExecuteScriptWithResultCompletedHandler> m(handler);
        // Unlike ExecuteScript, a thrown exception can be told from undefined: both arrive with
        // S_OK and "null", but the first also carries an exception object.
        evaluar(javaScript, [m](const json& r) {
            if (!m) return;
            if (!r.value("ok", false)) {
                m->Invoke(E_FAIL, nullptr);
                return;
            }
            ComPtr<ExcepcionScript> excepcion;
            std::optional<std::string> texto;
            std::string valor = r.value("json", "null");
            if (r.contains("excepcion") && r["excepcion"].is_object()) {
                excepcion = crear<ExcepcionScript>(r["excepcion"]);
                valor = "null";
            } else {
                // Finds out whether the result is a string by parsing it: "\"hola\"" gives the
                // text hola, while "42" leaves texto empty. A value that does not parse also
                // counts as not a string.
                try {
                    const json v = json::parse(valor);
                    if (v.is_string()) texto = v.get<std::string>();
                } catch (...) {
                }
            }
            auto resultado = crear<ResultadoScript>(valor, texto, excepcion);
            m->Invoke(S_OK, resultado.Get());
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                     EventRegistrationToken* token) override {
        if (HRESULT hr = comprobar(); FAILED(hr)) return hr;
        anotar("add_WebMessageReceived");
        return mensajes_.agregar(handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) override {
        // The remove methods check the thread but not whether the view is closed, so a caller can
        // give back its tokens after Close. The lists are empty by then, and quitar answers S_OK.
        if (!conexion_->en_su_hilo()) return ERROR_OTRO_HILO;
        return mensajes_.quitar(token);
    }
    HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                     EventRegistrationToken* token) override {
        if (HRESULT hr = comprobar(); FAILED(hr)) return hr;
        anotar("add_NavigationStarting");
        return navegaciones_.agregar(handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) override {
        if (!conexion_->en_su_hilo()) return ERROR_OTRO_HILO;
        return navegaciones_.quitar(token);
    }
    HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                     EventRegistrationToken* token) override {
        if (HRESULT hr = comprobar(); FAILED(hr)) return hr;
        anotar("add_NewWindowRequested");
        return ventanas_.agregar(handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) override {
        if (!conexion_->en_su_hilo()) return ERROR_OTRO_HILO;
        return ventanas_.quitar(token);
    }
    HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                                EventRegistrationToken* token) override {
        if (HRESULT hr = comprobar(); FAILED(hr)) return hr;
        anotar("add_ProcessFailed");
        return fallos_.agregar(handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) override {
        if (!conexion_->en_su_hilo()) return ERROR_OTRO_HILO;
        return fallos_.quitar(token);
    }

protected:
    bool admite(REFIID iid) const override {
        return admite_version(
            iid, {&IID_ICoreWebView2, &IID_ICoreWebView2_2, &IID_ICoreWebView2_3, &IID_ICoreWebView2_4,
                  &IID_ICoreWebView2_5, &IID_ICoreWebView2_6, &IID_ICoreWebView2_7, &IID_ICoreWebView2_8,
                  &IID_ICoreWebView2_9, &IID_ICoreWebView2_10, &IID_ICoreWebView2_11, &IID_ICoreWebView2_12,
                  &IID_ICoreWebView2_13, &IID_ICoreWebView2_14, &IID_ICoreWebView2_15, &IID_ICoreWebView2_16,
                  &IID_ICoreWebView2_17, &IID_ICoreWebView2_18, &IID_ICoreWebView2_19, &IID_ICoreWebView2_20,
                  &IID_ICoreWebView2_21});
    }

private:
    HRESULT comprobar() const {
        // The thread is checked first: cerrada_ has no lock and may be read on the creating thread
        // only.
        if (!conexion_->en_su_hilo()) return ERROR_OTRO_HILO;
        if (cerrada_) return ERROR_CERRADO;
        return S_OK;
    }

    // Common to both script calls. self keeps the view alive until the answer; if it was closed
    // meanwhile, the completion handler is not called.
    void evaluar(LPCWSTR script, std::function<void(const json&)> al_responder) {
        conexion_->pedir({{"op", "evaluar"}, {"vista", id_}, {"script", utf8(script)}},
                         [this, self = ComPtr<Vista>(this), al_responder = std::move(al_responder)](const json& r) {
                             if (!cerrada_) al_responder(r);
                         });
    }

    // The engine holds the navigation until the answer: the handlers run before the request leaves,
    // and a cancelled navigation never happens.
    void empezar_navegacion(const json& e) {
        const ComPtr<Vista> vivo(this);  // a handler may close and release the view
        const std::string url = e.value("url", "");
        ajustes_->al_empezar_navegacion();
        auto args = crear<ArgsNavegacion>(url, e.value("usuario", false), e.value("redirigida", false),
                                          e.value("nav", std::int64_t{0}));
        navegaciones_.lanzar(static_cast<ICoreWebView2*>(this), args.Get());
        // Written after the handlers have run, so the line can carry their decision. Whatever a
        // handler records stands before it.
        anotar("NavigationStarting " + url + (args->cancelada() ? " cancelada" : ""));
        // A view closed by a handler sends no decision; cerrar() has already asked the engine to
        // close it. Otherwise the answer carries the same nav number, which tells the engine which
        // held navigation it belongs to.
        if (!cerrada_)
            conexion_->pedir({{"op", "decidir"}, {"vista", id_}, {"nav", e.value("nav", std::int64_t{0})},
                              {"valor", args->cancelada()}},
                             nullptr);
    }

    // A popup opens, as WebView2 opens one, unless a handler set Handled.
    void pedir_ventana(const json& e) {
        const ComPtr<Vista> vivo(this);  // a handler may close and release the view
        const std::string url = e.value("url", "");
        auto args = crear<ArgsVentanaNueva>(url, e.value("usuario", false));
        ventanas_.lanzar(static_cast<ICoreWebView2*>(this), args.Get());
        anotar("NewWindowRequested " + url + (args->manejada() ? " manejada" : ""));
        if (!args->manejada()) anotar("ventana_emergente_abierta " + url);
        // valor means "do not go on" in both uses of decidir: a cancelled navigation there, a
        // handled popup here.
        if (!cerrada_)
            conexion_->pedir({{"op", "decidir"}, {"vista", id_}, {"nav", e.value("nav", std::int64_t{0})},
                              {"valor", args->manejada()}},
                             nullptr);
    }

    void programar_caida() {
        const unsigned ms =
            static_cast<unsigned>(std::strtoul(variable("ZENTH_WEBVIEW2_CAIDA_RENDERER_MS").c_str(), nullptr, 10));
        // Without the variable nothing is marked, so a test can set it later and the next finished
        // page schedules the crash. A value of 0 becomes 1 ms, which keeps the crash on a timer,
        // outside the event being handled.
        if (variable("ZENTH_WEBVIEW2_CAIDA_RENDERER_MS").empty()) return;
        caida_programada_ = true;
        conexion_->publicar(
            [this, self = ComPtr<Vista>(this)] {
                if (cerrada_) return;
                anotar("caida renderer");
                conexion_->pedir({{"op", "caer_renderer"}, {"vista", id_}}, nullptr);
            },
            ms > 0 ? ms : 1);
    }

    void programar_caida_navegador() {
        const std::string valor = variable("ZENTH_WEBVIEW2_CAIDA_NAVEGADOR_MS");
        if (valor.empty()) return;
        {
            std::lock_guard lock(mutex_caida);
            // A new value arms the crash again: after "500" has been used, "500" is ignored and
            // "600" works.
            if (caida_navegador_hecha == valor) return;
            caida_navegador_hecha = valor;
        }
        const unsigned ms = static_cast<unsigned>(std::strtoul(valor.c_str(), nullptr, 10));
        // The task holds the connection and not the view: the browser dies even if this view has
        // been closed by then, and takes the connection's other views with it.
        auto conexion = conexion_;
        conexion_->publicar([conexion] { conexion->caer_navegador(); }, ms > 0 ? ms : 1);
    }

    // Has to stay declared before ajustes_: members are initialised in declaration order, and
    // ajustes_ is built from conexion_ once it holds the moved argument.
    std::shared_ptr<Conexion> conexion_;
    std::int64_t id_;
    ComPtr<Ajustes> ajustes_;
    bool cerrada_ = false;
    bool caida_programada_ = false;
    std::string fuente_ = "about:blank";
    std::int64_t scripts_ = 0;
    Eventos<ICoreWebView2WebMessageReceivedEventHandler> mensajes_;
    Eventos<ICoreWebView2ProcessFailedEventHandler> fallos_;
    Eventos<ICoreWebView2NavigationStartingEventHandler> navegaciones_;
    Eventos<ICoreWebView2NewWindowRequestedEventHandler> ventanas_;
};

class Controlador final : public Objeto<Base_ICoreWebView2Controller4> {
public:
    Controlador(std::shared_ptr<Conexion> c, ComPtr<Vista> vista, std::int64_t id, HWND padre, HWND hija)
        : conexion_(std::move(c)), vista_(std::move(vista)), id_(id), padre_(padre), hija_(hija) {
        SetWindowLongPtrW(hija_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~Controlador() override {
        cerrar();
        if (IsWindow(hija_)) SetWindowLongPtrW(hija_, GWLP_USERDATA, 0);
    }

    // What the view's own window receives. Keys go to the page as Chromium on Windows takes them
    // from its window: WM_KEYDOWN a raw key-down, WM_CHAR the text it types, WM_KEYUP the key-up.
    // A monitor scale change (WM_DPICHANGED_AFTERPARENT, which Windows sends the children of a
    // per-monitor-aware window) reaches the page's scale, as ShouldDetectMonitorScaleChanges, on
    // by default, has the runtime do.
    bool al_mensaje_hija(UINT mensaje, WPARAM wparam, LPARAM lparam) {
        if (cerrado_ || vista_->cerrada()) return false;
        if (mensaje == WM_DPICHANGED_AFTERPARENT) {
            enviar_limites();
            return true;
        }
        json tecla = tecla_de(mensaje, wparam, lparam, alto_pendiente_);
        if (tecla.is_null()) return false;
        if (!conexion_->viva(id_)) return false;
        tecla["op"] = "tecla";
        tecla["vista"] = id_;
        conexion_->pedir(std::move(tecla), nullptr);
        return true;
    }

    HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* isVisible) override {
        if (HRESULT hr = comprobar(); FAILED(hr)) return hr;
        if (isVisible == nullptr) return E_POINTER;
        *isVisible = visible_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL isVisible) override {
        if (HRESULT hr = comprobar(); FAILED(hr)) return hr;
        visible_ = isVisible ? TRUE : FALSE;
        anotar(std::string("put_IsVisible ") + (visible_ ? "1" : "0"));
        ShowWindow(hija_, visible_ ? SW_SHOWNA : SW_HIDE);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override {
        if (HRESULT hr = comprobar(); FAILED(hr)) return hr;
        if (bounds == nullptr) return E_POINTER;
        *bounds = limites_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
        if (HRESULT hr = comprobar(); FAILED(hr)) return hr;
        limites_ = bounds;
        char linea[96];
        std::snprintf(linea, sizeof linea, "put_Bounds %ld %ld %ld %ld", bounds.left, bounds.top, bounds.right,
                      bounds.bottom);
        anotar(linea);
        MoveWindow(hija_, bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top, FALSE);
        enviar_limites();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
        if (HRESULT hr = comprobar(); FAILED(hr)) return hr;
        anotar("MoveFocus " + std::to_string(static_cast<int>(reason)));
        SetFocus(hija_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
        if (HRESULT hr = comprobar(); FAILED(hr)) return hr;
        anotar("NotifyParentWindowPositionChanged");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Close() override {
        if (!conexion_->en_su_hilo()) return ERROR_OTRO_HILO;
        if (cerrado_) return S_OK;
        anotar("Close");
        const ComPtr<Controlador> vivo(this);  // what runs inside may release the caller's reference
        cerrar();
        // WebView2's Close has been seen to run the thread's messages before it returns: whatever
        // was queued there (a WM_CLOSE, the caller's own tasks) runs inside the call. A quit
        // message is left for the caller's loop.
        int bombeados = 0;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                PostQuitMessage(static_cast<int>(msg.wParam));
                break;
            }
            ++bombeados;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        anotar("Close bombeo " + std::to_string(bombeados));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** coreWebView2) override {
        if (HRESULT hr = comprobar(); FAILED(hr)) return hr;
        if (coreWebView2 == nullptr) return E_POINTER;
        return vista_->QueryInterface(IID_ICoreWebView2, reinterpret_cast<void**>(coreWebView2));
    }
    HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parentWindow) override {
        if (HRESULT hr = comprobar(); FAILED(hr)) return hr;
        if (parentWindow == nullptr) return E_POINTER;
        *parentWindow = padre_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* backgroundColor) override {
        if (HRESULT hr = comprobar(); FAILED(hr)) return hr;
        if (backgroundColor == nullptr) return E_POINTER;
        *backgroundColor = fondo_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR backgroundColor) override {
        if (HRESULT hr = comprobar(); FAILED(hr)) return hr;
        // Opaque or fully transparent only.
        if (backgroundColor.A != 0 && backgroundColor.A != 255) return E_INVALIDARG;
        fondo_ = backgroundColor;
        char linea[64];
        std::snprintf(linea, sizeof linea, "put_DefaultBackgroundColor %u %u %u %u", backgroundColor.A,
                      backgroundColor.R, backgroundColor.G, backgroundColor.B);
        anotar(linea);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_AllowExternalDrop(BOOL* value) override {
        if (HRESULT hr = comprobar(); FAILED(hr)) return hr;
        if (value == nullptr) return E_POINTER;
        *value = soltar_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AllowExternalDrop(BOOL value) override {
        if (HRESULT hr = comprobar(); FAILED(hr)) return hr;
        soltar_ = value ? TRUE : FALSE;
        anotar(std::string("put_AllowExternalDrop ") + (soltar_ ? "1" : "0"));
        return S_OK;
    }

protected:
    bool admite(REFIID iid) const override {
        return admite_version(iid, {&IID_ICoreWebView2Controller, &IID_ICoreWebView2Controller2,
                                    &IID_ICoreWebView2Controller3, &IID_ICoreWebView2Controller4});
    }

private:
    HRESULT comprobar() const {
        if (!conexion_->en_su_hilo()) return ERROR_OTRO_HILO;
        // A view whose browser died is Closed, and its controller with it.
        if (cerrado_ || vista_->cerrada()) return ERROR_CERRADO;
        return S_OK;
    }
    void cerrar() {
        if (cerrado_) return;
        cerrado_ = true;
        vista_->cerrar();
        if (conexion_->en_su_hilo() && IsWindow(hija_)) {
            SetWindowLongPtrW(hija_, GWLP_USERDATA, 0);
            DestroyWindow(hija_);
        }
    }

    // The page is laid out at the bounds' size in device pixels (BoundsMode's default, raw pixels)
    // and the monitor's scale (RasterizationScale's default: DPI / 96, read now from the parent,
    // whose DPI is its monitor's for a per-monitor-aware window).
    void enviar_limites() {
        conexion_->pedir({{"op", "limites"},
                          {"vista", id_},
                          {"ancho", std::max(0L, limites_.right - limites_.left)},
                          {"alto", std::max(0L, limites_.bottom - limites_.top)},
                          {"escala", escala_de(padre_)}},
                         nullptr);
    }

    std::shared_ptr<Conexion> conexion_;
    ComPtr<Vista> vista_;
    std::int64_t id_;
    HWND padre_;
    HWND hija_;
    wchar_t alto_pendiente_ = 0;  // the first half of a surrogate pair typed as two WM_CHARs
    bool cerrado_ = false;
    BOOL visible_ = TRUE;
    BOOL soltar_ = TRUE;
    RECT limites_{};
    COREWEBVIEW2_COLOR fondo_{255, 255, 255, 255};
};

class Entorno final : public Objeto<Base_ICoreWebView2Environment5> {
public:
    explicit Entorno(std::shared_ptr<Conexion> c) : conexion_(std::move(c)) { conexion_->registrar_entorno(this); }
    ~Entorno() override { conexion_->olvidar_entorno(this); }

    void salida_navegador(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND tipo, UINT32 pid) {
        anotar(std::string("BrowserProcessExited ") +
               (tipo == COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_FAILED ? "fallo" : "normal"));
        // A handler may release the environment; this reference keeps it until lanzar has
        // returned.
        ComPtr<Entorno> vivo(this);
        auto args = crear<ArgsSalidaNavegador>(tipo, pid);
        salidas_.lanzar(static_cast<ICoreWebView2Environment*>(this), args.Get());
    }

    HRESULT STDMETHODCALLTYPE add_BrowserProcessExited(ICoreWebView2BrowserProcessExitedEventHandler* handler,
                                                       EventRegistrationToken* token) override {
        if (!conexion_->en_su_hilo()) return ERROR_OTRO_HILO;
        anotar("add_BrowserProcessExited");
        return salidas_.agregar(handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_BrowserProcessExited(EventRegistrationToken token) override {
        if (!conexion_->en_su_hilo()) return ERROR_OTRO_HILO;
        return salidas_.quitar(token);
    }

    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parentWindow, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
        if (!conexion_->en_su_hilo()) return ERROR_OTRO_HILO;
        if (handler == nullptr) return E_POINTER;
        if (!IsWindow(parentWindow)) return E_INVALIDARG;
        anotar("CreateCoreWebView2Controller");
        if (HRESULT hr = fallo("controlador"); FAILED(hr)) return hr;
        // The view's own window is the parent's child before this call returns.
        const HWND hija = CreateWindowExW(0, CLASE_HIJA, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, 0, 0,
                                          parentWindow, nullptr, modulo_propio(), nullptr);
        ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> m(handler);
        const std::int64_t id = conexion_->nueva_vista();
        auto conexion = conexion_;
        const bool saliendo = navegador_saliendo;  // asked for before the old browser was gone
        auto terminar = [conexion, m, id, parentWindow, hija, saliendo](const json& r) {
            auto responder = [conexion, m, id, parentWindow, hija, saliendo, ok = r.value("ok", false)] {
                HRESULT hr = !IsWindow(parentWindow)               ? E_ABORT
                             : saliendo || navegador_saliendo      ? HRESULT_FROM_WIN32(ERROR_INVALID_STATE)
                             : carpeta_saliendo_de_otro(conexion->carpeta()) ? HRESULT_FROM_WIN32(ERROR_INVALID_STATE)
                             : ok                                  ? fallo("controlador_completado")
                                                                   : E_FAIL;
                if (FAILED(hr)) {
                    if (ok) conexion->pedir({{"op", "cerrar_vista"}, {"vista", id}}, nullptr);
                    if (IsWindow(hija)) DestroyWindow(hija);
                    m->Invoke(hr, nullptr);
                    return;
                }
                auto vista = crear<Vista>(conexion, id);
                auto controlador = crear<Controlador>(conexion, vista, id, parentWindow, hija);
                m->Invoke(S_OK, controlador.Get());
            };
            conexion->publicar(responder, retraso_ms());
        };
        // Until the application sets its bounds the view has no area (the documentation gives no
        // default; its samples always set them right after creation).
        const std::string sin_respuesta = variable("ZENTH_WEBVIEW2_SIN_RESPUESTA_MS");
        const unsigned long periodo = sin_respuesta.empty() ? 5000ul : std::strtoul(sin_respuesta.c_str(), nullptr, 10);
        conexion_->pedir({{"op", "crear_vista"}, {"vista", id}, {"escala", escala_de(parentWindow)},
                          {"sin_respuesta_ms", periodo}},
                         terminar);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* versionInfo) override {
        return texto_com(VERSION, versionInfo);
    }

    // One text for the environment and for GetAvailableCoreWebView2BrowserVersionString, so both
    // report the same version.
    static constexpr const char* VERSION = "131.0.2903.40";

protected:
    bool admite(REFIID iid) const override {
        return admite_version(iid, {&IID_ICoreWebView2Environment, &IID_ICoreWebView2Environment2,
                                    &IID_ICoreWebView2Environment3, &IID_ICoreWebView2Environment4,
                                    &IID_ICoreWebView2Environment5});
    }

private:
    std::shared_ptr<Conexion> conexion_;
    Eventos<ICoreWebView2BrowserProcessExitedEventHandler> salidas_;
};

void Conexion::olvidar(std::int64_t id) {
    vistas_.erase(id);
    // The last view closed: the browser shuts down normally, and says so once it is gone.
    if (!vistas_.empty() || saliendo_) return;
    soltar_carpeta(carpeta_datos_);
    publicar(
        [this, vivo = shared_from_this()] {
            if (vistas_.empty() && !saliendo_) salir_navegador(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_NORMAL);
        },
        static_cast<unsigned>(std::strtoul(variable("ZENTH_WEBVIEW2_SALIDA_NAVEGADOR_MS").c_str(), nullptr, 10)));
}

void Conexion::caer_navegador() {
    if (saliendo_) return;
    anotar("caida navegador");
    // Both flags go up before the views are told. Closing the last view would otherwise schedule a
    // normal exit through olvidar, and a controller asked for inside a ProcessFailed handler would
    // not be marked as started too early. The first flag belongs to this connection, the second to
    // the whole process.
    saliendo_ = true;
    navegador_saliendo = true;
    // A copy, because each view closes as it is told and removes itself from vistas_.
    const auto vistas = vistas_;
    for (const auto& [id, v] : vistas) v->al_perder_navegador();
    const std::string espera = variable("ZENTH_WEBVIEW2_SALIDA_NAVEGADOR_MS");
    const unsigned ms = espera.empty() ? 300u : static_cast<unsigned>(std::strtoul(espera.c_str(), nullptr, 10));
    publicar(
        [this, vivo = shared_from_this()] {
            // Lowered before the event is raised, so a BrowserProcessExited handler can create the
            // next controller at once.
            saliendo_ = false;
            navegador_saliendo = false;
            salir_navegador(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_FAILED);
        },
        ms > 0 ? ms : 1);
}

void Conexion::salir_navegador(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND tipo) {
    // Handlers may release environments, whose destructors change entornos_. The copy keeps the
    // loop valid, and the search skips those already gone: a pointer is compared but not followed
    // until it is found.
    const auto entornos = entornos_;
    for (Entorno* e : entornos)
        if (std::find(entornos_.begin(), entornos_.end(), e) != entornos_.end()) e->salida_navegador(tipo, pid_navegador_);
}

void Conexion::al_recibir(const std::string& linea) {
    json m;
    try {
        m = json::parse(linea);
    } catch (...) {
        return;
    }
    // A message with an id answers a request of pedir; one without is an event for the view it
    // names.
    if (m.contains("id")) {
        // Moved out under the lock and called after it is released: the callback may call pedir,
        // which takes the same mutex, and a std::mutex cannot be locked twice by one thread.
        AlResponder al;
        {
            std::lock_guard lock(mutex_);
            const auto it = pendientes_.find(m["id"].get<std::int64_t>());
            if (it == pendientes_.end()) return;
            al = std::move(it->second);
            pendientes_.erase(it);
        }
        al(m);
        return;
    }
    const auto it = vistas_.find(m.value("vista", std::int64_t{0}));
    if (it != vistas_.end()) it->second->al_evento(m);
}

// Losing the socket is treated as the death of the browser for each view of this connection.
void Conexion::al_desconectar() {
    const auto vistas = vistas_;
    for (const auto& [id, v] : vistas) v->al_perder_navegador();
}

LRESULT CALLBACK Conexion::procedimiento(HWND hwnd, UINT mensaje, WPARAM wparam, LPARAM lparam) {
    // Null while CreateWindowExW is still running and once the destructor has cleared it.
    auto* c = reinterpret_cast<Conexion*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    switch (mensaje) {
        case MENSAJE_LINEA: {
            // Takes ownership before the null check, so the text is freed on either path.
            std::unique_ptr<std::string> linea(reinterpret_cast<std::string*>(lparam));
            if (c == nullptr) return 0;
            // What the line sets off can release the last outside reference; this one keeps the
            // connection until the handling is done.
            auto vivo = c->shared_from_this();
            // Exceptions stop here: they must not pass through the system's message dispatch that
            // called this procedure.
            try {
                c->al_recibir(*linea);
            } catch (...) {
            }
            return 0;
        }
        case MENSAJE_TAREA: {
            std::unique_ptr<std::function<void()>> tarea(reinterpret_cast<std::function<void()>*>(lparam));
            if (c == nullptr) return 0;
            auto vivo = c->shared_from_this();
            try {
                (*tarea)();
            } catch (...) {
            }
            return 0;
        }
        case WM_TIMER: {
            // Windows timers repeat until they are killed, and these tasks run once.
            KillTimer(hwnd, wparam);
            if (c == nullptr) return 0;
            auto vivo = c->shared_from_this();
            // Taken out of the map and called without the lock, because the task may itself call
            // publicar or pedir.
            std::function<void()> tarea;
            {
                std::lock_guard lock(c->mutex_);
                const auto it = c->temporizadores_.find(wparam);
                if (it == c->temporizadores_.end()) return 0;
                tarea = std::move(it->second);
                c->temporizadores_.erase(it);
            }
            try {
                tarea();
            } catch (...) {
            }
            return 0;
        }
        case MENSAJE_DESCONECTADO:
            if (c != nullptr) {
                auto vivo = c->shared_from_this();
                c->al_desconectar();
            }
            return 0;
        default:
            return DefWindowProcW(hwnd, mensaje, wparam, lparam);
    }
}

LRESULT CALLBACK procedimiento_hija(HWND hwnd, UINT mensaje, WPARAM wparam, LPARAM lparam) {
    auto* controlador = reinterpret_cast<Controlador*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    const bool tomado = controlador != nullptr && controlador->al_mensaje_hija(mensaje, wparam, lparam);
    // System keys still do what they do in any window (Alt+F4 closes the top-level one, Alt the menu).
    const bool de_sistema = mensaje == WM_SYSKEYDOWN || mensaje == WM_SYSKEYUP || mensaje == WM_SYSCHAR;
    if (tomado && !de_sistema) return 0;
    return DefWindowProcW(hwnd, mensaje, wparam, lparam);
}

bool preparar_clases() {
    static const bool listo = [] {
        WSADATA datos;
        if (WSAStartup(MAKEWORD(2, 2), &datos) != 0) return false;
        WNDCLASSEXW oculta{};
        oculta.cbSize = sizeof oculta;
        oculta.lpfnWndProc = Conexion::procedimiento;
        oculta.hInstance = modulo_propio();
        oculta.lpszClassName = CLASE_OCULTA;
        RegisterClassExW(&oculta);
        WNDCLASSEXW hija{};
        hija.cbSize = sizeof hija;
        hija.lpfnWndProc = procedimiento_hija;
        hija.hInstance = modulo_propio();
        hija.hbrBackground = reinterpret_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
        hija.lpszClassName = CLASE_HIJA;
        RegisterClassExW(&hija);
        return true;
    }();
    return listo;
}

// Unset or not a number gives 0, which the exports take for no engine.
unsigned short puerto_motor() {
    return static_cast<unsigned short>(std::strtoul(variable("ZENTH_WEBVIEW2_PUERTO").c_str(), nullptr, 10));
}

}  // namespace

extern "C" {

__declspec(dllexport) HRESULT STDAPICALLTYPE GetAvailableCoreWebView2BrowserVersionString(PCWSTR browserExecutableFolder,
                                                                                          LPWSTR* versionInfo) {
    (void)browserExecutableFolder;
    if (versionInfo == nullptr) return E_POINTER;
    *versionInfo = nullptr;
    anotar("GetAvailableCoreWebView2BrowserVersionString");
    // No engine to reach is the stand-in's "no runtime installed".
    if (puerto_motor() == 0) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    if (HRESULT hr = fallo("version"); FAILED(hr)) return hr;
    return texto_com(Entorno::VERSION, versionInfo);
}

__declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browserExecutableFolder, PCWSTR userDataFolder, ICoreWebView2EnvironmentOptions* environmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* environmentCreatedHandler) {
    (void)browserExecutableFolder;
    (void)environmentOptions;
    anotar("CreateCoreWebView2EnvironmentWithOptions");
    if (environmentCreatedHandler == nullptr) return E_POINTER;
    APTTYPE tipo;
    APTTYPEQUALIFIER calificador;
    const HRESULT apartamento = CoGetApartmentType(&tipo, &calificador);
    if (apartamento == CO_E_NOTINITIALIZED) return CO_E_NOTINITIALIZED;
    if (SUCCEEDED(apartamento) && tipo != APTTYPE_STA && tipo != APTTYPE_MAINSTA) return RPC_E_CHANGED_MODE;
    if (HRESULT hr = fallo("entorno"); FAILED(hr)) return hr;
    if (puerto_motor() == 0) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    if (userDataFolder != nullptr && *userDataFolder != 0) {
        std::error_code e;
        const std::filesystem::path datos(userDataFolder);
        if (std::filesystem::exists(datos, e) && !std::filesystem::is_directory(datos, e))
            return HRESULT_FROM_WIN32(ERROR_FILE_EXISTS);
        // The folder itself, never its parents.
        if (!CreateDirectoryW(datos.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
            anotar("carpeta de datos no creada " + utf8(datos.c_str()));
            return E_ACCESSDENIED;
        }
    }
    if (!preparar_clases()) return E_FAIL;
    HRESULT error = S_OK;
    auto conexion = Conexion::abrir(puerto_motor(), error);
    if (!conexion) return error;
    if (userDataFolder != nullptr && *userDataFolder != 0) conexion->usar_carpeta(userDataFolder);
    ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> m(environmentCreatedHandler);
    conexion->publicar(
        [conexion, m] {
            if (HRESULT hr = fallo("entorno_completado"); FAILED(hr)) {
                m->Invoke(hr, nullptr);
                return;
            }
            auto entorno = crear<Entorno>(conexion);
            m->Invoke(S_OK, entorno.Get());
        },
        retraso_ms());
    return S_OK;
}

// Test-only: has the engine save a PNG of the last view's page as $ZENTH_WEBVIEW2_CAPTURAS/<nombre>.png
// (written whole under its final name, so a test waits for the file). Any thread.
__declspec(dllexport) HRESULT STDAPICALLTYPE ZenthWebView2Captura(const char* nombre) {
    if (nombre == nullptr) return E_POINTER;
    std::shared_ptr<Conexion> conexion;
    std::int64_t vista = 0;
    {
        std::lock_guard lock(mutex_ultima);
        conexion = ultima_conexion.lock();
        vista = ultima_vista;
    }
    if (!conexion) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    conexion->pedir({{"op", "captura"}, {"vista", vista}, {"nombre", nombre}}, nullptr);
    return S_OK;
}

}  // extern "C"
