// Plays the player in front of a message box: watches, for a bounded time, for a box with the
// given title (from this process or another one on the same desktop), reads its text and presses
// its OK button.
#pragma once

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include <windows.h>

namespace zenth::pruebas {

class AvisoEnPantalla {
public:
    explicit AvisoEnPantalla(std::wstring titulo, std::chrono::seconds limite = std::chrono::seconds(60))
        : hilo_([this, titulo = std::move(titulo), limite] { vigilar(titulo, limite); }) {}
    ~AvisoEnPantalla() { terminar(); }
    AvisoEnPantalla(const AvisoEnPantalla&) = delete;
    AvisoEnPantalla& operator=(const AvisoEnPantalla&) = delete;

    // Stops watching; afterwards texto() tells what the box said, if one was seen.
    void terminar() {
        fin_ = true;
        if (hilo_.joinable()) hilo_.join();
    }
    const std::optional<std::wstring>& texto() const { return texto_; }

private:
    void vigilar(const std::wstring& titulo, std::chrono::seconds limite) {
        const auto hasta = std::chrono::steady_clock::now() + limite;
        while (!fin_ && std::chrono::steady_clock::now() < hasta) {
            // "#32770" is the class of dialog boxes, message boxes among them.
            if (HWND caja = FindWindowW(L"#32770", titulo.c_str())) {
                wchar_t texto[4096] = {};
                // 0xFFFF: the id of a message box's text control.
                GetDlgItemTextW(caja, 0xFFFF, texto, static_cast<int>(std::size(texto)));
                texto_ = std::wstring(texto);
                PostMessageW(caja, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    std::atomic<bool> fin_{false};
    std::optional<std::wstring> texto_;
    std::thread hilo_;
};

}  // namespace zenth::pruebas
