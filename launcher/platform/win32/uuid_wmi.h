// The machine's UUID straight from WMI: the UUID property of Win32_ComputerSystemProduct, the same
// data "wmic csproduct get uuid" prints, without the wmic program (absent from current Windows 11
// installs, and unable to resolve the csproduct alias under Wine).
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace zenth::plataforma::win32 {

// The property's text (empty when WMI holds none), or nullopt when WMI gave no answer within
// `limite`. Runs on a thread of its own, in the multi-threaded COM apartment.
std::optional<std::string> uuid_por_wmi(std::chrono::milliseconds limite);

}  // namespace zenth::plataforma::win32
