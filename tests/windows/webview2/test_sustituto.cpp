// The stand-in WebView2 engine against WebView2's documented rules, through its raw COM interfaces:
// the window's tests are worth only as much as the stand-in is faithful to the real runtime, and a
// stand-in that drifted toward what the window expects would pass anything.
#include <windows.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <wrl/client.h>

#include "launcher/platform/win32/webview2.h"
#include "tests/windows/webview2/registro_sustituto.h"

namespace zenth {
namespace {

using Microsoft::WRL::ComPtr;
using namespace std::chrono_literals;

// Turns a std::function into a WebView2 completion or event handler. A and B are the two parameter
// types of the interface's Invoke, so one template serves every two-argument handler used below.
// Its lifetime is the COM count alone: the last Release deletes it, along with whatever the
// function captured, so it has to be created with new.
template <typename Interfaz, typename A, typename B>
class Manejador final : public Interfaz {
public:
    // The IID is kept by reference and not copied, so it must outlive the handler. The callers
    // pass the SDK's global IID_ constants, which do.
    Manejador(const IID& iid, std::function<void(A, B)> f) : iid_(iid), f_(std::move(f)) {}
    // Answers only IUnknown and the one interface it was built for. A successful answer carries a
    // reference of its own that the asker must release, and a refusal nulls the output pointer as
    // COM requires.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** o) override {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, iid_)) {
            *o = this;
            AddRef();
            return S_OK;
        }
        *o = nullptr;
        return E_NOINTERFACE;
    }
    // A plain counter without atomics: references to a handler have to be taken and dropped on one
    // thread.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++n_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The result is copied first because n_ no longer exists after delete this.
        const ULONG q = --n_;
        if (q == 0) delete this;
        return q;
    }
    HRESULT STDMETHODCALLTYPE Invoke(A a, B b) override {
        // The arguments are only lent for the duration of the call. A function that wants to keep
        // an interface has to take its own reference, which assigning it to a ComPtr does.
        f_(a, b);
        return S_OK;
    }

private:
    const IID& iid_;
    std::function<void(A, B)> f_;
    // Starts at one: that reference belongs to whoever called new.
    ULONG n_ = 1;
};

// Builds a handler ready to be passed with .Get(). At the call sites the returned ComPtr is a
// temporary that lives until the end of the full expression, so the engine must add its own
// reference during the call to keep the handler for later.
template <typename Interfaz, typename A, typename B>
ComPtr<Interfaz> manejador(const IID& iid, std::function<void(A, B)> f) {
    ComPtr<Interfaz> m;
    // Attach adopts the reference the constructor already counted. Assigning the raw pointer would
    // add a second one, and the handler would never reach zero.
    m.Attach(new Manejador<Interfaz, A, B>(iid, std::move(f)));
    return m;
}

// Wide text to UTF-8, so that results can be compared with narrow literals. A null pointer gives
// "(nulo)", which keeps a string that was never set apart from an empty one.
std::string utf8(const wchar_t* w) {
    if (w == nullptr) return "(nulo)";
    // With length -1 the size includes the terminator: L"ñ" gives n = 3, two bytes and the zero,
    // so s is made 2 long. Empty text gives 1 and a failed conversion 0, and both end as an empty
    // string without a second call.
    const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n > 0 ? n - 1 : 0), '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
    return s;
}

// For strings the API hands over to the caller: copies the text and frees the original, so the
// pointer must not be used afterwards. CoTaskMemFree accepts null, so an output that stayed null
// is fine here and reads as "(nulo)".
std::string tomar(LPWSTR w) {
    std::string s = utf8(w);
    CoTaskMemFree(w);
    return s;
}

// Waits for a condition while running this thread's message loop. WebView2 delivers its callbacks
// through that loop, so a blocking wait would keep the awaited answer from arriving. The condition
// is tested first, so one already met returns without pumping. It may itself call ejecutar, which
// pumps in a nested loop with its own 20 s limit.
bool bombear_hasta(const std::function<bool()>& listo) {
    const auto limite = std::chrono::steady_clock::now() + 20s;
    while (!listo()) {
        if (std::chrono::steady_clock::now() >= limite) return false;
        // MWMO_INPUTAVAILABLE makes the wait return for input already in the queue that an earlier
        // peek had seen, not just for new input. The 50 ms cap gets the condition tested again
        // even when no message comes.
        MsgWaitForMultipleObjectsEx(0, nullptr, 50, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        MSG msg;
        // The queue is emptied before the condition is tested again, so more may have happened
        // than was asked for. Waits on a list therefore use "at least" and the exact size is
        // checked separately.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    return true;
}

// One web message in both of its readings. The result of the string reading is kept too, because
// its refusal of a message that is not a string is part of what is checked.
struct Mensaje {
    std::string fuente, json;
    HRESULT como_texto;
    std::string texto;
};

// Gives each test its own parent window, environment, controller and view, created through the raw
// interfaces. The callbacks also record the thread they ran on and whether they ran inside the
// call that asked for them, which the tests check at the end.
class SustitutoWebView2 : public ::testing::Test {
protected:
    void SetUp() override {
        // WebView2 needs a single-threaded apartment with a message loop. SUCCEEDED also accepts
        // S_FALSE, the answer when the thread was already initialised, and that too is balanced by
        // CoUninitialize in TearDown.
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        HMODULE cargador = LoadLibraryW(L"WebView2Loader.dll");
        ASSERT_NE(cargador, nullptr);
        using Crear = decltype(&CreateCoreWebView2EnvironmentWithOptions);
        // The type comes from the SDK's own declaration, so the pointer cannot drift from the real
        // signature. The step through void* avoids the compiler warning about casting between
        // unrelated function types.
        auto crear = reinterpret_cast<Crear>(
            reinterpret_cast<void*>(GetProcAddress(cargador, "CreateCoreWebView2EnvironmentWithOptions")));
        ASSERT_NE(crear, nullptr);
        WNDCLASSW clase{};
        clase.lpfnWndProc = DefWindowProcW;
        clase.lpszClassName = L"ZenthPruebaSustituto";
        // The result is not checked: from the second test in the same process on, the class
        // already exists and registration fails, while CreateWindowW goes on using the registered
        // one.
        RegisterClassW(&clase);
        // Per-monitor DPI aware, as the launcher is: its DPI is its monitor's.
        const DPI_AWARENESS_CONTEXT antes = SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
        // A window takes its DPI awareness from the thread at creation and keeps it, so the
        // context is changed just around this call and then restored. The scale test reads this
        // window's DPI.
        padre = CreateWindowW(L"ZenthPruebaSustituto", L"prueba", WS_OVERLAPPEDWINDOW, 0, 0, 800, 600, nullptr,
                              nullptr, nullptr, nullptr);
        if (antes != nullptr) SetThreadDpiAwarenessContext(antes);
        ASSERT_NE(padre, nullptr);

        // True only while the asynchronous call is on the stack. The handlers capture it by
        // reference and add it as 0 or 1 to llamadas_dentro, so a completion run too early leaves
        // a count above zero.
        bool dentro = true;
        std::optional<HRESULT> creado;
        const HRESULT hr = crear(
            nullptr, nullptr, nullptr,
            manejador<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT, ICoreWebView2Environment*>(
                IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                [&](HRESULT e, ICoreWebView2Environment* en) {
                    llamadas_dentro += dentro;
                    hilos.push_back(GetCurrentThreadId());
                    creado = e;
                    entorno = en;
                })
                .Get());
        dentro = false;
        ASSERT_EQ(hr, S_OK);
        ASSERT_TRUE(bombear_hasta([&] { return creado.has_value(); }));
        ASSERT_EQ(*creado, S_OK);

        dentro = true;
        // The same optional serves both creations. Without emptying it the next wait would end at
        // once on the environment's result, before there is a controller.
        creado.reset();
        ASSERT_EQ(entorno->CreateCoreWebView2Controller(
                      padre, manejador<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                                       ICoreWebView2Controller*>(
                                 IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                 [&](HRESULT e, ICoreWebView2Controller* c) {
                                     llamadas_dentro += dentro;
                                     hilos.push_back(GetCurrentThreadId());
                                     creado = e;
                                     controlador = c;
                                 })
                                 .Get()),
                  S_OK);
        dentro = false;
        // The view's own window is the parent's child before the call returns.
        EXPECT_NE(GetWindow(padre, GW_CHILD), nullptr);
        ASSERT_TRUE(bombear_hasta([&] { return creado.has_value(); }));
        ASSERT_EQ(*creado, S_OK);
        ASSERT_EQ(controlador->get_CoreWebView2(&vista), S_OK);

        EventRegistrationToken marca{};
        vista->add_WebMessageReceived(
            manejador<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                      ICoreWebView2WebMessageReceivedEventArgs*>(
                IID_ICoreWebView2WebMessageReceivedEventHandler,
                [&](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* a) {
                    hilos.push_back(GetCurrentThreadId());
                    Mensaje m;
                    LPWSTR t = nullptr;
                    a->get_Source(&t);
                    m.fuente = tomar(t);
                    // Cleared before each getter, here and below: tomar has just freed the old
                    // string, and a getter that failed without writing its output would otherwise
                    // leave that pointer to be read and freed again.
                    t = nullptr;
                    a->get_WebMessageAsJson(&t);
                    m.json = tomar(t);
                    t = nullptr;
                    m.como_texto = a->TryGetWebMessageAsString(&t);
                    m.texto = tomar(t);
                    mensajes.push_back(m);
                })
                .Get(),
            &marca);
    }
    // Google Test calls this even when SetUp stopped at a failed assertion, hence the checks for
    // null. The view is closed while its parent window still exists, and the interfaces are
    // released before COM is shut down.
    void TearDown() override {
        if (controlador) controlador->Close();
        vista.Reset();
        controlador.Reset();
        entorno.Reset();
        if (padre != nullptr) DestroyWindow(padre);
        CoUninitialize();
    }

    // ExecuteScript's answer, waited for on this thread's loop.
    std::pair<HRESULT, std::string> ejecutar(const wchar_t* script) {
        std::optional<std::pair<HRESULT, std::string>> r;
        bool dentro = true;
        // Other callbacks can also run during the wait, so messages, failures and navigation
        // events may be recorded while a script's answer is pending.
        const HRESULT hr = vista->ExecuteScript(
            script, manejador<ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>(
                        IID_ICoreWebView2ExecuteScriptCompletedHandler,
                        [&](HRESULT e, LPCWSTR json) {
                            llamadas_dentro += dentro;
                            hilos.push_back(GetCurrentThreadId());
                            r = {e, utf8(json)};
                        })
                        .Get());
        dentro = false;
        // Three outcomes: a call refused outright gives its own error and no text, an answer that
        // never comes gives E_PENDING, and otherwise the pair is what the handler received.
        if (FAILED(hr)) return {hr, ""};
        if (!bombear_hasta([&] { return r.has_value(); })) return {E_PENDING, ""};
        return *r;
    }

    HWND padre = nullptr;
    ComPtr<ICoreWebView2Environment> entorno;
    ComPtr<ICoreWebView2Controller> controlador;
    ComPtr<ICoreWebView2> vista;
    // Stays at zero as long as no completion or event runs inside the call that caused it.
    int llamadas_dentro = 0;
    // The thread id of each callback that records one; the tests compare them all with the
    // creating thread.
    std::vector<DWORD> hilos;
    std::vector<Mensaje> mensajes;
};

TEST_F(SustitutoWebView2, ScriptsComoDiceLaDocumentacion) {
    struct Caso {
        const wchar_t* script;
        const char* json;
    };
    // The expected text is the JSON of the script's value, so a string comes back with its quotes
    // and escapes: a"b arrives as "a\"b". What JSON cannot express, such as undefined or a
    // function, arrives as null.
    const Caso casos[] = {
        {L"1 + 1", "2"},
        {L"'a\"b'", "\"a\\\"b\""},
        {L"({a: [1, null]})", "{\"a\":[1,null]}"},
        {L"undefined", "null"},
        {L"() => 1", "null"},
        {L"throw new Error('explota')", "null"},  // indistinguishable from undefined here
        {L"Promise.resolve(1)", "{}"},            // not awaited
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(utf8(c.script));
        EXPECT_EQ(ejecutar(c.script), std::make_pair(S_OK, std::string(c.json)));
    }

    // ExecuteScriptWithResult tells the exception apart.
    ComPtr<ICoreWebView2_21> vista21;
    ASSERT_EQ(vista->QueryInterface(IID_ICoreWebView2_21, reinterpret_cast<void**>(vista21.GetAddressOf())), S_OK);
    std::optional<std::string> visto;
    ASSERT_EQ(vista21->ExecuteScriptWithResult(
                  L"throw new TypeError('mal')",
                  manejador<ICoreWebView2ExecuteScriptWithResultCompletedHandler, HRESULT,
                            ICoreWebView2ExecuteScriptResult*>(
                      IID_ICoreWebView2ExecuteScriptWithResultCompletedHandler,
                      [&](HRESULT e, ICoreWebView2ExecuteScriptResult* r) {
                          BOOL ok = TRUE;
                          r->get_Succeeded(&ok);
                          ComPtr<ICoreWebView2ScriptException> ex;
                          r->get_Exception(ex.GetAddressOf());
                          LPWSTR n = nullptr, m = nullptr;
                          // The comma keeps both getters under the same condition. Without an
                          // exception object n and m stay null, and the summary would read
                          // "(nulo)" for each.
                          if (ex) ex->get_Name(&n), ex->get_Message(&m);
                          visto = std::to_string(e) + " " + std::to_string(ok) + " " + tomar(n) + " " + tomar(m);
                      })
                      .Get()),
              S_OK);
    ASSERT_TRUE(bombear_hasta([&] { return visto.has_value(); }));
    // In order: the call itself was S_OK, Succeeded is false, then the exception's name and
    // message. The script's failure therefore travels in the result object and not in the HRESULT.
    EXPECT_EQ(*visto, "0 0 TypeError mal");

    // From another thread the view refuses, and nothing runs.
    HRESULT desde_otro = S_OK;
    // The join comes before desde_otro is read, so the two threads never touch it at the same
    // time.
    std::thread([&] { desde_otro = vista->ExecuteScript(L"1", nullptr); }).join();
    EXPECT_TRUE(FAILED(desde_otro));

    EXPECT_EQ(llamadas_dentro, 0) << "a completion ran inside the call that asked for it";
    for (DWORD h : hilos) EXPECT_EQ(h, GetCurrentThreadId());
}

TEST_F(SustitutoWebView2, MensajesSoloDelDocumentoPrincipalConSuDireccion) {
    std::optional<HRESULT> listo;
    // The script runs in each document as it is created: the top one posts a string and then an
    // object, the frame posts 'marco'. The page has to wait for the registration to complete, or
    // its documents could be created without the script.
    ASSERT_EQ(vista->AddScriptToExecuteOnDocumentCreated(
                  L"window.chrome.webview.postMessage(window === window.top ? 'arriba ñ' : 'marco');"
                  L"if (window === window.top) window.chrome.webview.postMessage({n: 1});",
                  manejador<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>(
                      IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                      [&](HRESULT e, LPCWSTR) { listo = e; })
                      .Get()),
              S_OK);
    ASSERT_TRUE(bombear_hasta([&] { return listo.has_value(); }));
    // A data: address with a srcdoc frame gives a main document and a child from a single string,
    // with no server or file.
    const std::wstring pagina = L"data:text/html,<iframe srcdoc='<p>x'></iframe><p>hola";
    ASSERT_EQ(vista->Navigate(pagina.c_str()), S_OK);
    ASSERT_TRUE(bombear_hasta([&] { return mensajes.size() >= 2; }));
    // Time for the frame's message to arrive, were it delivered to the view.
    ASSERT_TRUE(bombear_hasta([&] { return ejecutar(L"document.querySelector('iframe').contentDocument.readyState")
                                               .second == "\"complete\""; }));
    // One more round trip through the engine and this thread's loop, after the frame has finished
    // loading, before the messages are counted.
    ejecutar(L"1");

    const std::string fuente = utf8(pagina.c_str());
    // Exactly two: the frame's 'marco' must not be among them. The wait above accepted two or
    // more, so this is the check that would catch it.
    ASSERT_EQ(mensajes.size(), 2u);
    EXPECT_EQ(mensajes[0].fuente, fuente);
    EXPECT_EQ(mensajes[0].json, "\"arriba ñ\"");
    EXPECT_EQ(mensajes[0].como_texto, S_OK);
    EXPECT_EQ(mensajes[0].texto, "arriba ñ");
    EXPECT_EQ(mensajes[1].json, "{\"n\":1}");
    // An object has a JSON form but no string form, so only the string reading is refused.
    EXPECT_EQ(mensajes[1].como_texto, E_INVALIDARG);
    // The init script ran in the child frame too.
    EXPECT_EQ(ejecutar(L"document.querySelector('iframe').contentWindow.chrome.webview !== undefined").second, "true");

    LPWSTR direccion = nullptr;
    ASSERT_EQ(vista->get_Source(&direccion), S_OK);
    EXPECT_EQ(tomar(direccion), fuente);
    for (DWORD h : hilos) EXPECT_EQ(h, GetCurrentThreadId());
}

// An environment variable of this process, for the stand-in's injected faults, cleared after.
class Variable {
public:
    // The name's pointer is kept and not copied, so it must outlive the object; the tests pass
    // literals.
    Variable(const wchar_t* nombre, const wchar_t* valor) : nombre_(nombre) { SetEnvironmentVariableW(nombre, valor); }
    // A null value removes the variable; a value it had before is not brought back. Doing it in
    // the destructor covers the early return of a failed ASSERT, which would otherwise leave the
    // fault on for the next test.
    ~Variable() { SetEnvironmentVariableW(nombre_, nullptr); }
    // A copy would clear the variable when it died, while the original still counted on it.
    Variable(const Variable&) = delete;
    Variable& operator=(const Variable&) = delete;

private:
    const wchar_t* nombre_;
};

// One ProcessFailed event, copied into plain values while its handler runs, so that the test can
// examine it later.
struct Fallo {
    COREWEBVIEW2_PROCESS_FAILED_KIND tipo;
    bool dentro;  // raised inside one of the caller's calls
    DWORD hilo;
};

// ProcessFailed's kind, and where the handler ran.
EventRegistrationToken vigilar_fallos(ICoreWebView2* vista, std::vector<Fallo>& fallos, const bool& dentro) {
    EventRegistrationToken marca{};
    vista->add_ProcessFailed(
        manejador<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*>(
            IID_ICoreWebView2ProcessFailedEventHandler,
            [&fallos, &dentro](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* a) {
                COREWEBVIEW2_PROCESS_FAILED_KIND tipo{};
                a->get_ProcessFailedKind(&tipo);
                fallos.push_back({tipo, dentro, GetCurrentThreadId()});
            })
            .Get(),
        &marca);
    return marca;
}

// RENDER_PROCESS_EXITED: an error page in its place, the view's address unchanged, and Reload
// brings the page back with the document-created scripts.
TEST_F(SustitutoWebView2, UnRendererCaidoDejaUnaPaginaDeErrorQueReloadDevuelveALaPagina) {
    Variable caida(L"ZENTH_WEBVIEW2_CAIDA_RENDERER_MS", L"100");
    bool dentro = false;
    std::vector<Fallo> fallos;
    vigilar_fallos(vista.Get(), fallos, dentro);
    std::optional<HRESULT> listo;
    ASSERT_EQ(vista->AddScriptToExecuteOnDocumentCreated(
                  L"window.marca = (window.marca || 0) + 1;",
                  manejador<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>(
                      IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                      [&](HRESULT e, LPCWSTR) { listo = e; })
                      .Get()),
              S_OK);
    ASSERT_TRUE(bombear_hasta([&] { return listo.has_value(); }));
    const std::wstring pagina = L"data:text/html,<p>la pagina";
    ASSERT_EQ(vista->Navigate(pagina.c_str()), S_OK);
    ASSERT_TRUE(bombear_hasta([&] { return !fallos.empty(); }));
    EXPECT_EQ(fallos[0].tipo, COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
    EXPECT_FALSE(fallos[0].dentro);
    EXPECT_EQ(fallos[0].hilo, GetCurrentThreadId());
    // Asked repeatedly, because the event does not promise that the error page has already
    // replaced the document.
    EXPECT_TRUE(bombear_hasta([&] { return ejecutar(L"document.body.textContent").second != "\"la pagina\""; }));
    LPWSTR direccion = nullptr;
    ASSERT_EQ(vista->get_Source(&direccion), S_OK);
    EXPECT_EQ(tomar(direccion), utf8(pagina.c_str()));

    ASSERT_EQ(vista->Reload(), S_OK);
    EXPECT_TRUE(bombear_hasta([&] { return ejecutar(L"document.body.textContent").second == "\"la pagina\""; }));
    EXPECT_EQ(ejecutar(L"window.marca").second, "1");
    // The variable is still set during the reload, so this also shows that the fault is injected
    // once and not for each page.
    EXPECT_EQ(fallos.size(), 1u);
}

// BROWSER_PROCESS_EXITED: the view and its controller move to Closed; the environment's
// BrowserProcessExited (ICoreWebView2Environment5) follows, kind FAILED with the process id, once
// the process group is gone; a new controller asked for before then fails, one asked for after
// works, and closing the last view ends the new browser normally.
TEST_F(SustitutoWebView2, SiElNavegadorTerminaLaVistaSeCierraYBrowserProcessExitedLlegaDespues) {
    Variable caida(L"ZENTH_WEBVIEW2_CAIDA_NAVEGADOR_MS", L"100");
    // Keeps the browser's exit well behind its failure. The checks between the two events need
    // that gap: salidas must still be empty when the early controller is refused.
    Variable salida(L"ZENTH_WEBVIEW2_SALIDA_NAVEGADOR_MS", L"1500");
    bool dentro = false;
    std::vector<Fallo> fallos;
    vigilar_fallos(vista.Get(), fallos, dentro);
    ComPtr<ICoreWebView2Environment5> entorno5;
    ASSERT_EQ(entorno->QueryInterface(IID_ICoreWebView2Environment5, reinterpret_cast<void**>(entorno5.GetAddressOf())),
              S_OK);
    struct Salida {
        COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND tipo;
        UINT32 pid;
    };
    std::vector<Salida> salidas;
    EventRegistrationToken marca{};
    ASSERT_EQ(entorno5->add_BrowserProcessExited(
                  manejador<ICoreWebView2BrowserProcessExitedEventHandler, ICoreWebView2Environment*,
                            ICoreWebView2BrowserProcessExitedEventArgs*>(
                      IID_ICoreWebView2BrowserProcessExitedEventHandler,
                      [&](ICoreWebView2Environment*, ICoreWebView2BrowserProcessExitedEventArgs* a) {
                          Salida s{};
                          a->get_BrowserProcessExitKind(&s.tipo);
                          a->get_BrowserProcessId(&s.pid);
                          salidas.push_back(s);
                      })
                      .Get(),
                  &marca),
              S_OK);
    // Raised just around Navigate: a ProcessFailed raised synchronously by it would be recorded
    // with dentro true.
    dentro = true;
    ASSERT_EQ(vista->Navigate(L"data:text/html,<p>hola"), S_OK);
    dentro = false;
    ASSERT_TRUE(bombear_hasta([&] { return !fallos.empty(); }));
    EXPECT_EQ(fallos[0].tipo, COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
    EXPECT_FALSE(fallos[0].dentro);
    EXPECT_EQ(fallos[0].hilo, GetCurrentThreadId());
    EXPECT_EQ(vista->ExecuteScript(L"1", nullptr), HRESULT_FROM_WIN32(ERROR_INVALID_STATE));
    EXPECT_EQ(controlador->put_Bounds(RECT{0, 0, 10, 10}), HRESULT_FROM_WIN32(ERROR_INVALID_STATE));

    // Creates a controller and waits for it. A refusal returned by the call and one delivered to
    // the handler both come out as the first member, so the caller need not know which way the
    // engine answered.
    auto crear_controlador = [&]() -> std::pair<HRESULT, ComPtr<ICoreWebView2Controller>> {
        std::optional<HRESULT> r;
        ComPtr<ICoreWebView2Controller> c;
        const HRESULT hr = entorno->CreateCoreWebView2Controller(
            padre, manejador<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT, ICoreWebView2Controller*>(
                       IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                       [&](HRESULT e, ICoreWebView2Controller* nuevo) {
                           r = e;
                           c = nuevo;
                       })
                       .Get());
        if (FAILED(hr)) return {hr, nullptr};
        if (!bombear_hasta([&] { return r.has_value(); })) return {E_PENDING, nullptr};
        return {*r, c};
    };
    // Still exiting: too early for a new view.
    EXPECT_TRUE(salidas.empty());
    EXPECT_EQ(crear_controlador().first, HRESULT_FROM_WIN32(ERROR_INVALID_STATE));
    ASSERT_TRUE(bombear_hasta([&] { return !salidas.empty(); }));
    // FAILED here and NORMAL for the second exit below: the same subscription on the environment
    // sees the crashed browser end and later its replacement.
    EXPECT_EQ(salidas[0].tipo, COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_FAILED);
    EXPECT_NE(salidas[0].pid, 0u);
    EXPECT_EQ(fallos.size(), 1u);

    auto [hr, otro] = crear_controlador();
    ASSERT_EQ(hr, S_OK);
    ASSERT_TRUE(otro);
    ComPtr<ICoreWebView2> otra_vista;
    ASSERT_EQ(otro->get_CoreWebView2(&otra_vista), S_OK);
    ASSERT_EQ(otra_vista->Navigate(L"data:text/html,<p>otra"), S_OK);
    // ejecutar works on the fixture's vista, so the new view has to take its place before a script
    // can be run in it.
    vista = otra_vista;
    EXPECT_TRUE(bombear_hasta([&] { return ejecutar(L"document.body.textContent").second == "\"otra\""; }));
    EXPECT_EQ(fallos.size(), 1u) << "the failure was injected again";

    ASSERT_EQ(otro->Close(), S_OK);
    ASSERT_TRUE(bombear_hasta([&] { return salidas.size() >= 2; }));
    EXPECT_EQ(salidas[1].tipo, COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_NORMAL);
    // The handler refers to this test's local list, while the environment lives on until TearDown,
    // so it is unsubscribed before the list goes away.
    entorno5->remove_BrowserProcessExited(marca);
}

// An older runtime (ZENTH_WEBVIEW2_INTERFACES=base) answers the first version of each interface and
// no later one, so that the caller's fallbacks are what runs.
TEST_F(SustitutoWebView2, UnRuntimeAntiguoSoloTieneLasPrimerasInterfaces) {
    ComPtr<ICoreWebView2Settings> ajustes;
    ASSERT_EQ(vista->get_Settings(&ajustes), S_OK);
    struct Caso {
        IUnknown* objeto;
        const IID* iid;
        bool primera;
    };
    // primera marks the first version of each interface, the only ones expected to answer while
    // the variable is set.
    const Caso casos[] = {
        {vista.Get(), &IID_ICoreWebView2, true},
        {vista.Get(), &IID_ICoreWebView2_2, false},
        {vista.Get(), &IID_ICoreWebView2_21, false},
        {controlador.Get(), &IID_ICoreWebView2Controller, true},
        {controlador.Get(), &IID_ICoreWebView2Controller2, false},
        {controlador.Get(), &IID_ICoreWebView2Controller4, false},
        {entorno.Get(), &IID_ICoreWebView2Environment, true},
        {entorno.Get(), &IID_ICoreWebView2Environment5, false},
        {ajustes.Get(), &IID_ICoreWebView2Settings, true},
        {ajustes.Get(), &IID_ICoreWebView2Settings3, false},
        {ajustes.Get(), &IID_ICoreWebView2Settings5, false},
        {ajustes.Get(), &IID_ICoreWebView2Settings6, false},
    };
    // Any interface can be held as IUnknown here, since COM interfaces all begin with its methods
    // and only Release is called through it. Success with a null pointer does not count as an
    // answer.
    auto responde = [](IUnknown* objeto, const IID& iid) {
        ComPtr<IUnknown> version;
        return SUCCEEDED(objeto->QueryInterface(iid, reinterpret_cast<void**>(version.GetAddressOf()))) && version;
    };
    // The objects already exist at this point, so the answer must follow the variable at the
    // moment of each query. The second loop, after it is cleared, finds the later versions on the
    // same objects.
    SetEnvironmentVariableW(L"ZENTH_WEBVIEW2_INTERFACES", L"base");
    // EXPECT does not return from the test, so the line that clears the variable is reached even
    // after a mismatch.
    for (size_t i = 0; i < std::size(casos); ++i) EXPECT_EQ(responde(casos[i].objeto, *casos[i].iid), casos[i].primera) << i;
    SetEnvironmentVariableW(L"ZENTH_WEBVIEW2_INTERFACES", nullptr);
    for (size_t i = 0; i < std::size(casos); ++i) EXPECT_TRUE(responde(casos[i].objeto, *casos[i].iid)) << i;
}

// Close runs the thread's pending messages before it returns (seen of the real runtime): a message
// posted to the caller's window before the call has been handled when it returns.
LRESULT CALLBACK anotar_mensaje(HWND hwnd, UINT mensaje, WPARAM wparam, LPARAM lparam) {
    // The message carries the address of the test's flag, which must stay valid until the message
    // is handled.
    if (mensaje == WM_APP + 7) *reinterpret_cast<bool*>(lparam) = true;
    return DefWindowProcW(hwnd, mensaje, wparam, lparam);
}

TEST_F(SustitutoWebView2, CloseEjecutaLosMensajesPendientesAntesDeVolver) {
    bool atendido = false;
    // Replaces the procedure of this one window; the registered class, shared by the other tests,
    // keeps its own.
    SetWindowLongPtrW(padre, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(anotar_mensaje));
    // Posted and not sent, so it waits in the queue until somebody pumps. The test does not pump
    // before checking the flag, so only Close can have handled it.
    ASSERT_TRUE(PostMessageW(padre, WM_APP + 7, 0, reinterpret_cast<LPARAM>(&atendido)));
    ASSERT_EQ(controlador->Close(), S_OK);
    EXPECT_TRUE(atendido);
    // Closed: the view's methods fail from now on.
    LPWSTR fuente = nullptr;
    EXPECT_EQ(vista->get_Source(&fuente), HRESULT_FROM_WIN32(ERROR_INVALID_STATE));
    SetWindowLongPtrW(padre, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(DefWindowProcW));
}

// Opaque or fully transparent only: any other alpha is refused and the colour stays.
// Bounds are the view's rectangle in the parent's pixels (BoundsMode's default); the page is laid
// out at that size and at the monitor's scale (RasterizationScale follows the monitor by default),
// and get_Bounds gives back what was set. Before any bounds the view has no area to speak of.
TEST_F(SustitutoWebView2, LaPaginaTomaLosLimitesYLaEscalaDelMonitor) {
    RECT limites{1, 1, 1, 1};
    ASSERT_EQ(controlador->get_Bounds(&limites), S_OK);
    EXPECT_EQ(limites.right - limites.left, 0);
    // A view without area still gives its page a viewport one pixel wide, not zero.
    EXPECT_EQ(ejecutar(L"innerWidth"), std::make_pair(S_OK, std::string("1")));

    // A size that 150 % divides, so that the CSS viewport has no fraction to round.
    ASSERT_EQ(controlador->put_Bounds(RECT{10, 20, 610, 440}), S_OK);
    ASSERT_EQ(controlador->get_Bounds(&limites), S_OK);
    EXPECT_EQ(limites.left, 10);
    EXPECT_EQ(limites.top, 20);
    EXPECT_EQ(limites.right, 610);
    EXPECT_EQ(limites.bottom, 440);
    // std::to_string writes six decimals, which toFixed(6) in the script matches: 144 DPI gives
    // 1.5, "1.500000" on both sides. The bounds are 610 - 10 = 600 by 440 - 20 = 420 pixels, so
    // the page sees 400 by 280 CSS pixels, and multiplying by the ratio gives 600 and 420 again.
    const std::string escala = std::to_string(GetDpiForWindow(padre) / 96.0);
    const std::string esperado = "\"600 420 " + escala + "\"";
    const auto medida = [&] {
        return ejecutar(L"`${innerWidth * devicePixelRatio} ${innerHeight * devicePixelRatio} ${devicePixelRatio.toFixed(6)}`")
            .second;
    };
    // Measured repeatedly, since the page may take the new size some time after put_Bounds has
    // returned.
    EXPECT_TRUE(bombear_hasta([&] { return medida() == esperado; })) << medida() << " instead of " << esperado;

    // The view's own window is where the bounds say, inside the parent.
    RECT hija{};
    GetWindowRect(GetWindow(padre, GW_CHILD), &hija);
    // GetWindowRect answers in screen coordinates and the bounds are in the parent's client area.
    // A null source window means the screen, and the count is 2 because a RECT is converted as its
    // two corner points.
    MapWindowPoints(nullptr, padre, reinterpret_cast<POINT*>(&hija), 2);
    EXPECT_EQ(hija.left, 10);
    EXPECT_EQ(hija.top, 20);
    EXPECT_EQ(hija.right, 610);
    EXPECT_EQ(hija.bottom, 440);
}

TEST_F(SustitutoWebView2, ElFondoPorDefectoSoloOpacoOTransparente) {
    ComPtr<ICoreWebView2Controller2> controlador2;
    ASSERT_EQ(controlador->QueryInterface(IID_ICoreWebView2Controller2, reinterpret_cast<void**>(controlador2.GetAddressOf())), S_OK);
    COREWEBVIEW2_COLOR color{};
    ASSERT_EQ(controlador2->get_DefaultBackgroundColor(&color), S_OK);
    EXPECT_EQ(color.A, 255);  // white until told otherwise
    EXPECT_EQ(color.R, 255);
    // The members go alpha, red, green, blue, so these two are alphas of 128 and 1, one in the
    // middle of the refused range and one at its lower edge.
    EXPECT_EQ(controlador2->put_DefaultBackgroundColor({128, 12, 10, 22}), E_INVALIDARG);
    EXPECT_EQ(controlador2->put_DefaultBackgroundColor({1, 12, 10, 22}), E_INVALIDARG);
    // Read again after the refusals: red is still 255 and not 12, so a refused colour leaves no
    // part of itself behind.
    ASSERT_EQ(controlador2->get_DefaultBackgroundColor(&color), S_OK);
    EXPECT_EQ(color.R, 255);
    EXPECT_EQ(controlador2->put_DefaultBackgroundColor({0, 0, 0, 0}), S_OK);
    EXPECT_EQ(controlador2->put_DefaultBackgroundColor({255, 12, 10, 22}), S_OK);
    ASSERT_EQ(controlador2->get_DefaultBackgroundColor(&color), S_OK);
    EXPECT_EQ(color.R, 12);
}

// A setting changed once a navigation has started is read back at once, and applies from the next
// navigation, not to the page already on its way.
TEST_F(SustitutoWebView2, LosAjustesValenDesdeLaSiguienteNavegacion) {
    pruebas::RegistroSustituto registro;
    ComPtr<ICoreWebView2Settings> ajustes;
    ASSERT_EQ(vista->get_Settings(&ajustes), S_OK);
    ComPtr<ICoreWebView2Settings3> ajustes3;
    ASSERT_EQ(ajustes->QueryInterface(IID_ICoreWebView2Settings3, reinterpret_cast<void**>(ajustes3.GetAddressOf())), S_OK);

    ASSERT_EQ(vista->Navigate(L"data:text/html,<p>uno"), S_OK);
    // The wait fixes the order the test depends on: the settings below change only once the first
    // navigation has started.
    ASSERT_TRUE(bombear_hasta([&] { return registro.buscar("NavigationStarting data:text/html,<p>uno") >= 0; }));
    ASSERT_EQ(ajustes->put_AreDevToolsEnabled(FALSE), S_OK);
    ASSERT_EQ(ajustes3->put_AreBrowserAcceleratorKeysEnabled(FALSE), S_OK);
    BOOL valor = TRUE;
    ASSERT_EQ(ajustes->get_AreDevToolsEnabled(&valor), S_OK);
    EXPECT_FALSE(valor);
    // The log's record of the settings in force still shows both at 1, although the getter already
    // answers false.
    const auto primera = registro.lineas()[static_cast<size_t>(registro.buscar("ajustes_vigentes", true))];
    EXPECT_NE(primera.find("AreDevToolsEnabled=1"), std::string::npos) << primera;
    EXPECT_NE(primera.find("AreBrowserAcceleratorKeysEnabled=1"), std::string::npos) << primera;

    ASSERT_EQ(vista->Navigate(L"data:text/html,<p>dos"), S_OK);
    ASSERT_TRUE(bombear_hasta([&] { return registro.buscar("NavigationStarting data:text/html,<p>dos") >= 0; }));
    // Searches from just after the first record, so that it finds the second navigation's and not
    // the same one again.
    const long segunda_pos = registro.buscar("ajustes_vigentes", true, registro.buscar("ajustes_vigentes", true) + 1);
    ASSERT_GE(segunda_pos, 0);
    const auto segunda = registro.lineas()[static_cast<size_t>(segunda_pos)];
    EXPECT_NE(segunda.find("AreDevToolsEnabled=0"), std::string::npos) << segunda;
    EXPECT_NE(segunda.find("AreBrowserAcceleratorKeysEnabled=0"), std::string::npos) << segunda;
}

// NavigationStarting comes before the document, on the creating thread and never inside Navigate;
// a cancelled navigation does not happen. A popup opens unless NewWindowRequested is handled.
TEST_F(SustitutoWebView2, NavegacionCanceladaNoOcurreYLaVentanaNuevaSoloSiNadieLaManeja) {
    pruebas::RegistroSustituto registro;
    std::vector<std::string> vistas;
    bool dentro = false;
    EventRegistrationToken marca{};
    ASSERT_EQ(vista->add_NavigationStarting(
                  manejador<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                            ICoreWebView2NavigationStartingEventArgs*>(
                      IID_ICoreWebView2NavigationStartingEventHandler,
                      [&](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* a) {
                          llamadas_dentro += dentro;
                          hilos.push_back(GetCurrentThreadId());
                          LPWSTR uri = nullptr;
                          a->get_Uri(&uri);
                          vistas.push_back(tomar(uri));
                          // Cancels by address, so the same handler lets the first page through
                          // and stops the second.
                          if (vistas.back().find("no-ir") != std::string::npos) a->put_Cancel(TRUE);
                      })
                      .Get(),
                  &marca),
              S_OK);
    bool manejar = false;
    ASSERT_EQ(vista->add_NewWindowRequested(
                  manejador<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                            ICoreWebView2NewWindowRequestedEventArgs*>(
                      IID_ICoreWebView2NewWindowRequestedEventHandler,
                      [&](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* a) {
                          hilos.push_back(GetCurrentThreadId());
                          if (manejar) a->put_Handled(TRUE);
                      })
                      .Get(),
                  &marca),
              S_OK);

    dentro = true;
    ASSERT_EQ(vista->Navigate(L"data:text/html,<p>primera"), S_OK);
    dentro = false;
    // The first page must be in place before the cancelled navigation, because its text and
    // address are what should remain afterwards.
    ASSERT_TRUE(bombear_hasta([&] { return ejecutar(L"document.body.innerText").second == "\"primera\""; }));
    dentro = true;
    ASSERT_EQ(vista->Navigate(L"data:text/html,<p>no-ir"), S_OK);
    dentro = false;
    ASSERT_TRUE(bombear_hasta([&] { return vistas.size() == 2; }));
    ASSERT_TRUE(bombear_hasta([&] { return registro.buscar("NavigationStarting data:text/html,<p>no-ir cancelada") >= 0; }));
    // Time for the cancelled document to arrive, were it going to.
    ejecutar(L"1");
    EXPECT_EQ(ejecutar(L"document.body.innerText").second, "\"primera\"");
    LPWSTR fuente = nullptr;
    ASSERT_EQ(vista->get_Source(&fuente), S_OK);
    EXPECT_EQ(tomar(fuente), "data:text/html,<p>primera");

    // The final 0 is the script's value, in place of the window object that open returns. The
    // fragment after # tells the two popups apart in the log.
    ejecutar(L"window.open('about:blank#sin-manejar'); 0");
    EXPECT_TRUE(bombear_hasta([&] { return registro.buscar("ventana_emergente_abierta about:blank#sin-manejar") >= 0; }));
    // The handler captured this by reference, so the subscription already in place starts handling
    // requests from here on.
    manejar = true;
    ejecutar(L"window.open('about:blank#manejada'); 0");
    EXPECT_TRUE(bombear_hasta([&] { return registro.buscar("NewWindowRequested about:blank#manejada manejada") >= 0; }));
    // Looked for only after the request was logged as handled; -1 means the log has no such line.
    EXPECT_EQ(registro.buscar("ventana_emergente_abierta about:blank#manejada"), -1);

    EXPECT_EQ(llamadas_dentro, 0) << "an event ran inside the call that caused it";
    for (DWORD h : hilos) EXPECT_EQ(h, GetCurrentThreadId());
}

}  // namespace
}  // namespace zenth
