// The system folder (System32), asked of the system at run time. Programs of the system are named
// by their full path there: a bare name is looked up in the launcher's own folder and the working
// directory before the system's, so a file dropped beside the launcher would run in its place.
#pragma once

#include <optional>
#include <string>

namespace zenth::plataforma::win32 {

// The folder without a trailing backslash; nullopt when the system cannot tell.
std::optional<std::wstring> carpeta_sistema();

// carpeta_sistema() + "\\" + nombre.
std::optional<std::wstring> programa_del_sistema(const std::wstring& nombre);

}  // namespace zenth::plataforma::win32
