#include "launcher/platform/nombre_fiel.h"

#include <array>
#include <cwctype>

#include "launcher/platform/win32/texto_windows.h"

namespace zenth::plataforma {
namespace {

bool es_dispositivo(std::wstring nombre) {
    // The device is the part before the first dot, trailing spaces dropped: "nul.txt", "CON .x".
    if (const auto punto = nombre.find(L'.'); punto != std::wstring::npos) nombre.resize(punto);
    while (!nombre.empty() && nombre.back() == L' ') nombre.pop_back();
    for (auto& c : nombre) c = static_cast<wchar_t>(std::towupper(c));
    static const std::array<const wchar_t*, 6> fijos = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
    for (const auto* f : fijos)
        if (nombre == f) return true;
    if (nombre.size() == 4 && (nombre.starts_with(L"COM") || nombre.starts_with(L"LPT"))) {
        const wchar_t n = nombre[3];
        // Digits, and the superscript one, two and three that Windows also takes.
        return (n >= L'0' && n <= L'9') || n == L'\u00B9' || n == L'\u00B2' || n == L'\u00B3';
    }
    return false;
}

}  // namespace

std::optional<std::string> motivo_nombre_reescrito(const std::filesystem::path& ruta) {
    for (const auto& parte : ruta.relative_path()) {
        const std::wstring nombre = parte.native();
        if (nombre.empty() || nombre == L"." || nombre == L"..") continue;
        const std::string texto = "\"" + win32::a_utf8(nombre) + "\"";
        if (nombre.back() == L'.' || nombre.back() == L' ')
            return texto + " termina en punto o espacio, que Windows quita del nombre";
        if (nombre.find(L':') != std::wstring::npos)
            return texto + " lleva \":\", que Windows lee como un flujo de otro archivo";
        if (es_dispositivo(nombre)) return texto + " es el nombre de un dispositivo de Windows";
    }
    return std::nullopt;
}

}  // namespace zenth::plataforma
