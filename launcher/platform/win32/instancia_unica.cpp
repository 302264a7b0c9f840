// The install's lock on Windows: a named mutex in the user's session, named after the folder. The
// system destroys it when the last handle closes, at the latest when the process ends however it
// ends. A second start raises the running launcher's window itself: it finds it by its class and
// by the folder of the process that owns it.
#include "launcher/platform/instancia_unica.h"

#include <windows.h>

#include <atomic>
#include <thread>
#include <vector>

#include "launcher/platform/win32/clase_ventana.h"
#include "launcher/platform/win32/texto_windows.h"
#include "launcher/base/sha256.h"

namespace zenth::plataforma {
namespace fs = std::filesystem;

namespace {

constexpr std::chrono::milliseconds PAUSA_ENTRE_INTENTOS{100};

// Paths on Windows are compared without case: the key is taken from the absolute path in upper
// case, the ordinal way the file system compares names.
std::string clave_carpeta(const fs::path& carpeta) {
    std::error_code ec;
    std::wstring ruta = fs::absolute(carpeta, ec).lexically_normal().native();
    while (ruta.size() > 3 && (ruta.back() == L'\\' || ruta.back() == L'/')) ruta.pop_back();
    if (!ruta.empty()) CharUpperBuffW(ruta.data(), static_cast<DWORD>(ruta.size()));
    const std::string utf8 = win32::a_utf8(ruta);
    return sha256_hex(utf8).value_or(utf8).substr(0, 64);
}

std::filesystem::path carpeta_del_proceso(DWORD pid) {
    HANDLE proceso = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (proceso == nullptr) return {};
    std::vector<wchar_t> ruta(32768);
    DWORD largo = static_cast<DWORD>(ruta.size());
    fs::path carpeta;
    if (QueryFullProcessImageNameW(proceso, 0, ruta.data(), &largo))
        carpeta = fs::path(std::wstring(ruta.data(), largo)).parent_path();
    CloseHandle(proceso);
    return carpeta;
}

struct Busqueda {
    std::string clave;
    HWND hallada = nullptr;
};

BOOL CALLBACK examinar(HWND ventana, LPARAM datos) {
    auto* b = reinterpret_cast<Busqueda*>(datos);
    wchar_t clase[64];
    if (GetClassNameW(ventana, clase, 64) == 0 || std::wstring_view(clase) != win32::CLASE_VENTANA_LAUNCHER)
        return TRUE;
    DWORD pid = 0;
    GetWindowThreadProcessId(ventana, &pid);
    if (pid == 0 || pid == GetCurrentProcessId()) return TRUE;
    // Another install's launcher has a window of the same class: only this folder's counts.
    const fs::path carpeta = carpeta_del_proceso(pid);
    if (carpeta.empty() || clave_carpeta(carpeta) != b->clave) return TRUE;
    b->hallada = ventana;
    return FALSE;
}

// Brings the install's launcher window to the front, restored if minimised; false when there is
// none (yet).
bool traer_ventana_al_frente(const std::string& clave) {
    Busqueda b{clave};
    EnumWindows(examinar, reinterpret_cast<LPARAM>(&b));
    if (b.hallada == nullptr) return false;
    if (IsIconic(b.hallada)) ShowWindow(b.hallada, SW_RESTORE);
    // A process the player has just started may take the foreground; it hands it to the window.
    SetForegroundWindow(b.hallada);
    return true;
}

}  // namespace

struct InstanciaUnica::Impl {
    std::atomic<HANDLE> mutex{nullptr};  // soltar() may come from a page call and from start-up
};

InstanciaUnica::InstanciaUnica(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

InstanciaUnica::~InstanciaUnica() { soltar(); }

void InstanciaUnica::al_pedir_frente(std::function<void()>) {
    // The second start raises the window itself.
}

void InstanciaUnica::soltar() {
    // The object, and its name, go with the last handle; nobody needs to own it for that.
    if (HANDLE mutex = impl_->mutex.exchange(nullptr)) CloseHandle(mutex);
}

TomaInstancia tomar_instancia_unica(const fs::path& carpeta, std::chrono::milliseconds limite) {
    TomaInstancia toma;
    const std::string clave = clave_carpeta(carpeta);
    // "Local\": the player's session. Not inheritable (no security attributes), so the game and the
    // update script never keep it alive after the launcher.
    const std::wstring nombre = L"Local\\ZenthLauncher-" + win32::a_utf16(clave);
    const auto fin = std::chrono::steady_clock::now() + limite;
    bool esperada = false;
    for (;;) {
        HANDLE mutex = CreateMutexW(nullptr, FALSE, nombre.c_str());
        const DWORD error = GetLastError();
        if (mutex != nullptr && error != ERROR_ALREADY_EXISTS) {
            auto impl = std::make_unique<InstanciaUnica::Impl>();
            impl->mutex = mutex;
            toma.resultado = TomaInstancia::Resultado::Tomada;
            toma.instancia = std::make_unique<InstanciaUnica>(std::move(impl));
            toma.tras_relevo = esperada;
            return toma;
        }
        if (mutex != nullptr) CloseHandle(mutex);
        // Another user's object of the same name in this session is refused as ERROR_ACCESS_DENIED:
        // it is held all the same.
        if (mutex == nullptr && error != ERROR_ACCESS_DENIED) {
            toma.motivo = "CreateMutexW: " + win32::texto_error(error);
            return toma;
        }
        if (traer_ventana_al_frente(clave) || std::chrono::steady_clock::now() >= fin) {
            // Held without a window past the limit: the launcher is still starting (its window
            // opens in front) or is telling the player why it cannot.
            toma.resultado = TomaInstancia::Resultado::OtraEnMarcha;
            return toma;
        }
        esperada = true;
        std::this_thread::sleep_for(PAUSA_ENTRE_INTENTOS);
    }
}

}  // namespace zenth::plataforma
