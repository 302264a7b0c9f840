// The main window's class name: the window registers it, and a second start of the same install
// finds the running launcher's window by it.
#pragma once

namespace zenth::plataforma::win32 {

inline constexpr const wchar_t* CLASE_VENTANA_LAUNCHER = L"ZenthLauncherVentana";

}  // namespace zenth::plataforma::win32
