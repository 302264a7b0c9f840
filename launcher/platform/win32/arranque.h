// The one way the Win32 side starts a program that must outlive the launcher (the game client,
// the update script): CreateProcessW with the command line given, no handles inherited, nothing
// kept and nothing waited for.
#pragma once

#include <optional>
#include <string>

namespace zenth::plataforma::win32 {

// `aplicacion` is the program's full path; `linea` the whole command line (the program's own name
// first, as Windows programs expect); `carpeta` the working directory, or empty for the
// launcher's own. `sin_ventana`: no console window for a console program. No value when it
// started; otherwise why not.
std::optional<std::string> arrancar_sin_esperar(const std::wstring& aplicacion, std::wstring linea,
                                                const std::wstring& carpeta, bool sin_ventana);

}  // namespace zenth::plataforma::win32
