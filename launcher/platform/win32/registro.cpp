/*
 * Writes one text value under the current user's registry hive, creating the key when it does not
 * exist, and returns the failed call with its reason, or nullopt on success.
 */
#include "launcher/platform/registro.h"

#include <windows.h>

#include "launcher/platform/win32/texto_windows.h"

namespace zenth::plataforma {

std::optional<std::string> escribir_texto_registro_usuario(std::string_view clave, std::string_view nombre,
                                                           std::string_view valor) {
    HKEY h = nullptr;
    const LSTATUS abierta = RegCreateKeyExW(HKEY_CURRENT_USER, win32::a_utf16(clave).c_str(), 0, nullptr,
                                            REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, &h, nullptr);
    // Registry functions return their error code directly, so GetLastError is not asked.
    if (abierta != ERROR_SUCCESS) return "RegCreateKeyExW: " + win32::texto_error(static_cast<DWORD>(abierta));
    // REG_SZ holds the terminating NUL in its size.
    const std::wstring texto = win32::a_utf16(valor);
    // The size is in bytes: "abc" gives (3 + 1) * 2 = 8.
    const LSTATUS escrita = RegSetValueExW(h, win32::a_utf16(nombre).c_str(), 0, REG_SZ,
                                           reinterpret_cast<const BYTE*>(texto.c_str()),
                                           static_cast<DWORD>((texto.size() + 1) * sizeof(wchar_t)));
    // Closed before the result is checked, so a failed write releases the key too.
    RegCloseKey(h);
    if (escrita != ERROR_SUCCESS) return "RegSetValueExW: " + win32::texto_error(static_cast<DWORD>(escrita));
    return std::nullopt;
}

}  // namespace zenth::plataforma
