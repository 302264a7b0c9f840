// Windows has no user above file permissions the way root is; the body simply runs on a thread of
// its own, as on POSIX.
#include "tests/support/sin_privilegios.h"

#include <exception>
#include <thread>

namespace zenth::pruebas {

void sin_privilegios_de_archivos(const std::function<void()>& cuerpo) {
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
