#include "launcher/platform/win32/usuario.h"

#include <memory>

#include <windows.h>

// Declared in terms of windows.h, which must come first.
#include <sddl.h>

namespace zenth::plataforma::win32 {

std::wstring sid_del_usuario() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    DWORD tamano = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &tamano);
    std::unique_ptr<unsigned char[]> datos(new unsigned char[tamano]);
    std::wstring resultado;
    if (::GetTokenInformation(token, TokenUser, datos.get(), tamano, &tamano)) {
        wchar_t* texto = nullptr;
        if (::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(datos.get())->User.Sid,
                                     &texto)) {
            resultado = texto;
            ::LocalFree(texto);
        }
    }
    ::CloseHandle(token);
    return resultado;
}

std::wstring sddl_solo_del_usuario() {
    const std::wstring sid = sid_del_usuario();
    if (sid.empty()) return {};
    // A protected DACL with one entry: full control for the current user. Nothing is inherited from
    // the folder, so no group or administrator entry comes along.
    return L"O:" + sid + L"D:P(A;;FA;;;" + sid + L")";
}

}  // namespace zenth::plataforma::win32
