#include "launcher/platform/nombre_fiel.h"

#include "launcher/base/nombres_windows.h"
#include "launcher/platform/win32/texto_windows.h"

namespace zenth::plataforma {

std::optional<std::string> motivo_nombre_reescrito(const std::filesystem::path& ruta) {
    // relative_path() drops the root, so the colon in "C:" is not mistaken for a stream's.
    for (const auto& parte : ruta.relative_path()) {
        const std::wstring nombre = parte.native();
        if (nombre.empty() || nombre == L"." || nombre == L"..") continue;
        const std::string texto = "\"" + win32::a_utf8(nombre) + "\"";
        if (nombre.back() == L'.' || nombre.back() == L' ')
            return texto + " termina en punto o espacio, que Windows quita del nombre";
        if (nombre.find(L':') != std::wstring::npos)
            return texto + " lleva \":\", que Windows lee como un flujo de otro archivo";
        if (es_nombre_de_dispositivo(win32::a_utf8(nombre))) return texto + " es el nombre de un dispositivo de Windows";
    }
    return std::nullopt;
}

}  // namespace zenth::plataforma
