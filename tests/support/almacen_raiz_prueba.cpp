#include "tests/support/almacen_raiz_prueba.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <fstream>
#include <sstream>
#include <thread>

#include <sched.h>
#include <sys/mount.h>

#include "tests/support/carpeta_temporal.h"

namespace zenth::pruebas {
namespace {

// Debian's bundle: the CA file libcurl is built to read and the one OpenSSL's default file links to.
constexpr const char* BUNDLE_DEL_SISTEMA = "/etc/ssl/certs/ca-certificates.crt";

std::string error_del_sistema(const char* que) { return std::string(que) + ": " + std::strerror(errno); }

}  // namespace

std::string con_ca_en_el_almacen(const std::string& ca_pem, const std::function<void()>& cuerpo) {
    std::ifstream original(BUNDLE_DEL_SISTEMA, std::ios::binary);
    if (!original) return std::string("no system bundle at ") + BUNDLE_DEL_SISTEMA;
    std::ostringstream bundle;
    bundle << original.rdbuf() << '\n' << ca_pem;
    CarpetaTemporal carpeta;
    const auto ampliado = carpeta.escribir("ca-certificates.crt", bundle.str());

    std::string motivo;
    std::exception_ptr error;
    std::thread hilo([&] {
        // A mount namespace is held per thread: unsharing it here leaves every other thread where
        // it was. The copy starts with the parent's propagation, so it is made private before the
        // bind mount, which would otherwise show through to the namespace it came from.
        if (unshare(CLONE_NEWNS) != 0) {
            motivo = error_del_sistema("unshare(CLONE_NEWNS)");
            return;
        }
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            motivo = error_del_sistema("making / private");
            return;
        }
        if (mount(ampliado.c_str(), BUNDLE_DEL_SISTEMA, nullptr, MS_BIND, nullptr) != 0) {
            motivo = error_del_sistema("bind mount over the system bundle");
            return;
        }
        try {
            cuerpo();
        } catch (...) {
            error = std::current_exception();
        }
    });
    hilo.join();
    if (error) std::rethrow_exception(error);
    return motivo;
}

}  // namespace zenth::pruebas
