// Runs a piece of a test on a fresh thread and waits for it, for what the system holds per thread
// (capabilities, the mount namespace): whatever the piece changes there ends with the thread.
// An exception from cuerpo is rethrown on the caller's thread.
#pragma once

#include <exception>
#include <functional>
#include <thread>

namespace zenth::pruebas {

inline void en_un_hilo_propio(const std::function<void()>& cuerpo) {
    std::exception_ptr error;
    std::thread hilo([&] {
        try {
            cuerpo();
        } catch (...) {
            error = std::current_exception();
        }
    });
    hilo.join();
    if (error) std::rethrow_exception(error);
}

}  // namespace zenth::pruebas
