// One launcher at a time per install folder. Two starts of the same install would mean two windows,
// two music streams, and two monitors and scans on one game folder; two installs in different
// folders are independent and may run side by side.
//
// The lock belongs to the running process and the system lets go of it when the process ends,
// however it ends: a launcher that crashed or was killed never blocks the next start.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace zenth::plataforma {

// The lock of one install folder, held by this process.
class InstanciaUnica {
public:
    struct Impl;
    explicit InstanciaUnica(std::unique_ptr<Impl> impl);
    ~InstanciaUnica();  // lets go, as soltar()
    InstanciaUnica(const InstanciaUnica&) = delete;
    InstanciaUnica& operator=(const InstanciaUnica&) = delete;

    // What to do when another start of this install asks for the window. It runs on a thread of
    // the lock's own and must only hand the work to the UI thread. Requests that arrive before it
    // is set are dropped: the window about to open comes up in front anyway. (Where the system lets
    // the second start raise the window itself, this is never called.)
    void al_pedir_frente(std::function<void()> traer_al_frente);

    // Lets go before the process ends, so that a launcher started now is not taken for a second
    // start (a self-update's new launcher, a start while this one is closing). Idempotent.
    void soltar();

private:
    std::unique_ptr<Impl> impl_;
};

struct TomaInstancia {
    enum class Resultado {
        Tomada,        // this process is the install's launcher: `instancia` holds the lock
        OtraEnMarcha,  // another launcher of the install runs and was asked to come to the front
        Fallo,         // the system gave no lock at all (`motivo`); the caller goes on without one
    };
    Resultado resultado = Resultado::Fallo;
    std::unique_ptr<InstanciaUnica> instancia;
    std::string motivo;
    // Tomada after waiting for a holder that was ending (a launcher just closed or updating).
    bool tras_relevo = false;
};

// Tries to become the one launcher of `carpeta` (the executable's folder). When another launcher
// of the same folder holds the lock, it asks that one to bring its window to the front (restored
// if minimised) and returns OtraEnMarcha. A holder that is ending lets go within `limite`, and the
// lock is then taken; one that holds it all that time without a window to raise (still starting,
// or stuck) also counts as OtraEnMarcha on Windows, where the window is raised from here, and as
// Fallo on POSIX, where a live holder always answers.
TomaInstancia tomar_instancia_unica(const std::filesystem::path& carpeta, std::chrono::milliseconds limite);

}  // namespace zenth::plataforma
