#include "launcher/platform/navegador.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include "launcher/platform/win32/texto_windows.h"

namespace zenth::plataforma::detalle {

std::optional<std::string> abrir_en_navegador_del_sistema(const std::string& direccion) {
    // The shell may hand the work to COM objects; it asks for an apartment on the calling thread.
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const auto resultado = reinterpret_cast<INT_PTR>(::ShellExecuteW(
        nullptr, L"open", win32::a_utf16(direccion).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (SUCCEEDED(com)) ::CoUninitialize();
    // Values above 32 mean success; the others are the old error codes.
    if (resultado > 32) return std::nullopt;
    return "el sistema no pudo abrir la página (código " + std::to_string(static_cast<long long>(resultado)) + ")";
}

}  // namespace zenth::plataforma::detalle
