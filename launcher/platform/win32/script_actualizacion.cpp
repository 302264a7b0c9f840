// The update script on Windows is a batch file run by cmd.exe. cmd reads a batch file in the
// console's code page, which for a hidden console is the system's OEM page; a UTF-8 file switched
// with "chcp 65001" is not read back as UTF-8 by every cmd (Wine's is one), so the script is
// written in the OEM page itself. cmd is started in the script's folder and handed the bare file
// name: a folder name holding "%", "^", "&" or parentheses never passes through cmd's own
// command-line parsing.
#include "launcher/platform/script_actualizacion.h"

#include <windows.h>

#include "launcher/platform/win32/arranque.h"
#include "launcher/platform/win32/carpeta_sistema.h"
#include "launcher/platform/win32/texto_windows.h"

namespace zenth::plataforma {
namespace {

// The text in the OEM page. `exacto`: nullopt when a character has no form there; otherwise such
// a character takes the page's nearest form, or '?'.
std::optional<std::string> en_oem(std::wstring_view w, bool exacto = true) {
    if (w.empty()) return std::string();
    const UINT pagina = GetOEMCP();
    // UTF-8 and UTF-7 take no flags and no default character; they hold every character.
    const bool vigilar = exacto && pagina != CP_UTF8 && pagina != CP_UTF7;
    const DWORD banderas = vigilar ? WC_NO_BEST_FIT_CHARS : 0;
    BOOL sustituido = FALSE;
    const int n = WideCharToMultiByte(pagina, banderas, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr,
                                      vigilar ? &sustituido : nullptr);
    if (n <= 0 || sustituido) return std::nullopt;
    std::string salida(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(pagina, banderas, w.data(), static_cast<int>(w.size()), salida.data(), n, nullptr,
                        vigilar ? &sustituido : nullptr);
    if (sustituido) return std::nullopt;
    return salida;
}

}  // namespace

FormaScript forma_script_actualizacion() { return FormaScript::Lotes; }

std::string ruta_para_script(const std::filesystem::path& ruta) {
    const std::wstring& completa = ruta.native();
    if (en_oem(completa)) return win32::a_utf8(completa);
    // The folder exists; the file itself may not yet. Its own name must fit the page as it is.
    const std::wstring carpeta = ruta.parent_path().native();
    const DWORD n = GetShortPathNameW(carpeta.c_str(), nullptr, 0);
    if (n > 0) {
        std::wstring corta(n, L'\0');
        const DWORD m = GetShortPathNameW(carpeta.c_str(), corta.data(), n);
        if (m > 0 && m < n) {
            corta.resize(m);
            const std::wstring candidata = (std::filesystem::path(corta) / ruta.filename()).native();
            if (en_oem(candidata)) return win32::a_utf8(candidata);
        }
    }
    return win32::a_utf8(completa);
}

std::optional<std::string> bytes_script_actualizacion(std::string_view texto_utf8,
                                                      const std::vector<std::string>& rutas_utf8) {
    for (const auto& ruta : rutas_utf8)
        if (!en_oem(win32::a_utf16(ruta))) return std::nullopt;
    // The paths are exact in the page (checked above), so only the script's own words can take a
    // nearest form or '?' here; the Spanish message must not stop an update on a 437 console.
    return en_oem(win32::a_utf16(texto_utf8), false);
}

std::optional<std::string> comando_espera_para_script() {
    const auto timeout = win32::programa_del_sistema(L"timeout.exe");
    if (!timeout) return std::nullopt;
    if (GetFileAttributesW(timeout->c_str()) != INVALID_FILE_ATTRIBUTES)
        return "\"" + ruta_para_script(*timeout) + "\" /t 1 /nobreak";
    // Without it the loop would retry at full speed and spend its tries in a moment.
    const auto ping = win32::programa_del_sistema(L"ping.exe");
    return "\"" + ruta_para_script(*ping) + "\" -n 2 127.0.0.1";
}

std::optional<std::string> iniciar_script_actualizacion(const std::filesystem::path& script) {
    const auto cmd = win32::programa_del_sistema(L"cmd.exe");
    if (!cmd) return "GetSystemDirectoryW: " + win32::texto_error(GetLastError());
    const std::wstring nombre = script.filename().native();
    const bool con_espacio = nombre.find(L' ') != std::wstring::npos;
    // "/d": the user's AutoRun commands (registry) have no business running before the swap.
    const std::wstring linea = L"cmd.exe /d /c " + (con_espacio ? L"\"" + nombre + L"\"" : nombre);
    std::filesystem::path carpeta = script.parent_path();
    if (carpeta.empty()) carpeta = L".";
    if (const auto motivo = win32::arrancar_sin_esperar(*cmd, linea, carpeta.native(), true))
        return "cmd.exe: " + *motivo;
    return std::nullopt;
}

}  // namespace zenth::plataforma
