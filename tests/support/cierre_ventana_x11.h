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

// How many viewable top-level windows titled `titulo` (WM_NAME) of process pid (by _NET_WM_PID)
// the X server shows right now; -1 without a display. Windows of other processes are left out:
// tests that run beside this one may show windows with the same title.
int contar_ventanas(const std::string& titulo, pid_t pid);

// Minimises the pid's viewable window, waiting for it (bounded by limite). Without a window manager
// (bare Xvfb) nobody would act on an iconify request, so the window is unmapped, which is what an
// iconic window is to the X server. Empty text once done, or what went wrong.
std::string minimizar_ventana(pid_t pid, std::chrono::milliseconds limite);

// True when the pid's window is viewable and no other viewable top-level is stacked above it.
bool ventana_al_frente(pid_t pid);

// A plain window of the test's own, mapped above every other while the object lives: what a
// player's other program puts in front of the launcher.
class VentanaEncima {
public:
    VentanaEncima();
    ~VentanaEncima();
    VentanaEncima(const VentanaEncima&) = delete;
    VentanaEncima& operator=(const VentanaEncima&) = delete;
    // Empty once it is mapped and on top, or what went wrong.
    const std::string& error() const { return error_; }

private:
    void* pantalla_ = nullptr;
    unsigned long ventana_ = 0;
    std::string error_;
};

}  // namespace zenth::pruebas
