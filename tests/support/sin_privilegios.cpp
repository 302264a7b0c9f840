#include "tests/support/sin_privilegios.h"

#include <stdexcept>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "tests/support/hilo_propio.h"

namespace zenth::pruebas {
namespace {

// Drops the capabilities of the calling thread only: the raw system call, unlike the C library's
// set*id wrappers, is not broadcast to the process's other threads.
void soltar_capacidades_del_hilo() {
    __user_cap_header_struct cabecera{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct datos[2]{};
    if (syscall(SYS_capget, &cabecera, datos) != 0) throw std::runtime_error("capget falló");
    const unsigned quitar = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);
    datos[0].effective &= ~quitar;
    if (syscall(SYS_capset, &cabecera, datos) != 0) throw std::runtime_error("capset falló");
}

}  // namespace

void sin_privilegios_de_archivos(const std::function<void()>& cuerpo) {
    en_un_hilo_propio([&] {
        soltar_capacidades_del_hilo();
        cuerpo();
    });
}

}  // namespace zenth::pruebas
