// Asks a real process's top-level window to close the way a window manager's close button does:
// a WM_PROTOCOLS client message carrying WM_DELETE_WINDOW, sent over the test's own X connection
// (DISPLAY, Xvfb under ctest).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

namespace zenth::pruebas {

// Waits (bounded by limite) for a viewable window of process pid (by _NET_WM_PID) that takes part
// in WM_DELETE_WINDOW, then sends it the close request. Returns an empty text once sent, or what
// went wrong (no display, no such window in time).
std::string pedir_cierre_ventana(pid_t pid, std::chrono::milliseconds limite);

}  // namespace zenth::pruebas
