/*
 * Passes the address unchanged to the xdg-open helper and returns whatever that reports.
 */
#include "launcher/platform/navegador.h"

#include "launcher/platform/posix/arranque_separado.h"

namespace zenth::plataforma::detalle {

std::optional<std::string> abrir_en_navegador_del_sistema(const std::string& direccion) {
    return posix::abrir_con_xdg_open(direccion);
}

}  // namespace zenth::plataforma::detalle
