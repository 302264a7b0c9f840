#include "launcher/platform/explorador.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

namespace zenth::plataforma {

std::optional<std::string> abrir_carpeta_en_explorador(const std::filesystem::path& carpeta) {
    // The shell may hand the work to COM objects; it asks for an apartment on the calling thread.
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const auto resultado = reinterpret_cast<INT_PTR>(
        ::ShellExecuteW(nullptr, L"open", carpeta.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (SUCCEEDED(com)) ::CoUninitialize();
    // Values above 32 mean success; the others are the old error codes.
    if (resultado > 32) return std::nullopt;
    return "el sistema no pudo abrir la carpeta (código " + std::to_string(static_cast<long long>(resultado)) + ")";
}

}  // namespace zenth::plataforma
