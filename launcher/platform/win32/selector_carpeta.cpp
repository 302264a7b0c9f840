// The folder picker on Windows: the common item dialog (IFileOpenDialog with FOS_PICKFOLDERS),
// owned by a hidden topmost window so that it opens above every other window, the launcher's
// included. It runs on a thread of its own: COM wants a single-threaded apartment there, and the
// caller's thread (a bridge worker) may have joined another apartment already.
#include "launcher/platform/selector_carpeta.h"

#include <atomic>
#include <stdexcept>
#include <thread>

#include <windows.h>
#include <shobjidl.h>

#include "launcher/platform/win32/texto_windows.h"

namespace zenth::plataforma {
namespace {

std::atomic<bool> dialogo_abierto{false};

struct LiberarDialogo {
    ~LiberarDialogo() { dialogo_abierto = false; }
};

struct Resultado {
    std::optional<std::string> ruta;
    std::string error;  // not empty when no dialog could be shown
};

Resultado mostrar(const std::string& titulo) {
    Resultado r;
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    if (FAILED(com)) {
        r.error = "No se puede abrir el selector de carpetas: " + win32::texto_error(static_cast<DWORD>(com));
        return r;
    }
    // A "STATIC" window needs no class of its own; it is never shown.
    HWND dueno = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr,
                                 nullptr, GetModuleHandleW(nullptr), nullptr);
    if (dueno != nullptr) SetWindowPos(dueno, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

    IFileOpenDialog* dialogo = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialogo));
    if (SUCCEEDED(hr)) {
        FILEOPENDIALOGOPTIONS opciones = 0;
        dialogo->GetOptions(&opciones);
        dialogo->SetOptions(opciones | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
        dialogo->SetTitle(win32::a_utf16(titulo).c_str());
        hr = dialogo->Show(dueno);
        if (SUCCEEDED(hr)) {
            IShellItem* elegido = nullptr;
            if (SUCCEEDED(dialogo->GetResult(&elegido))) {
                wchar_t* ruta = nullptr;
                if (SUCCEEDED(elegido->GetDisplayName(SIGDN_FILESYSPATH, &ruta)) && ruta != nullptr) {
                    r.ruta = win32::a_utf8(ruta);
                    CoTaskMemFree(ruta);
                }
                elegido->Release();
            }
        } else if (hr != HRESULT_FROM_WIN32(ERROR_CANCELLED)) {
            r.error = "No se pudo mostrar el selector de carpetas: " + win32::texto_error(static_cast<DWORD>(hr));
        }
        dialogo->Release();
    } else {
        r.error = "No se puede abrir el selector de carpetas: " + win32::texto_error(static_cast<DWORD>(hr));
    }
    if (dueno != nullptr) DestroyWindow(dueno);
    CoUninitialize();
    return r;
}

}  // namespace

std::optional<std::string> seleccionar_carpeta(const std::string& titulo) {
    if (dialogo_abierto.exchange(true)) throw std::runtime_error("Ya hay una ventana de selección de carpeta abierta");
    LiberarDialogo liberar_al_salir;
    Resultado r;
    // The dialog waits for the player, however long that takes; the thread ends with it.
    std::thread hilo([&] {
        try {
            r = mostrar(titulo);
        } catch (const std::exception& e) {
            r.error = e.what();
        } catch (...) {
            r.error = "No se pudo mostrar el selector de carpetas";
        }
    });
    hilo.join();
    if (!r.error.empty()) throw std::runtime_error(r.error);
    return r.ruta;
}

}  // namespace zenth::plataforma
