// The cases of the system store's tests, the same on every platform: the reference service's two
// certificates (valid; for another host name, from the same CA) asked for with CA_CERTIFICADOS
// empty, before, while and after the service's CA is in the store (almacen_raiz_prueba.h). Only
// how a request is made differs: in the test's process on Linux, from a fresh process on Windows.
#pragma once

#include <functional>
#include <string>

#include "launcher/web/cliente_web.h"
#include "tests/support/servicio_prueba.h"

namespace zenth::pruebas {

struct RespuestaAlmacen {
    bool ok = false;
    web::TipoFallo tipo = web::TipoFallo::conexion;  // when not ok
    std::string descripcion;
};

// Records a GoogleTest failure for every case that goes otherwise: refused (TipoFallo::tls, with a
// description) without the CA and once it is out again; with the CA, the valid certificate
// accepted and the other host's refused. Returns why the store could not be given the CA ("" when
// it was), for the test to skip with.
std::string comprobar_confianza_del_almacen(ServicioPrueba& servicio,
                                            const std::function<RespuestaAlmacen(const Despliegue&)>& pedir);

}  // namespace zenth::pruebas
