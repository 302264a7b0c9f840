#include "tests/support/servicio_prueba.h"

namespace zenth::pruebas {

ServicioPrueba::ServicioPrueba() : ServicioPrueba(referencia::ServicioReferencia::Opciones{}) {}

ServicioPrueba::ServicioPrueba(referencia::ServicioReferencia::Opciones opciones)
    : servicio_(std::move(opciones)), archivo_ca_(carpeta_ / "ca.pem") {
    servicio_.escribir_ca_pem(archivo_ca_);
    servicio_.establecer_clave_launcher(CLAVE_LAUNCHER_PRUEBA);
}

Despliegue ServicioPrueba::despliegue() const {
    Despliegue d;
    d.WEB_BASE_URL = servicio_.url_base();
    d.LAUNCHER_KEY = CLAVE_LAUNCHER_PRUEBA;
    d.SERVER_IP = "127.0.0.1";
    d.CA_CERTIFICADOS = archivo_ca_.string();
    d.CLAVE_PUBLICA_ACTUALIZACION = servicio_.clave_publica_base64();
    return d;
}

OpcionesLauncher ServicioPrueba::opciones() const {
    OpcionesLauncher o;
    o.despliegue = despliegue();
    return o;
}

}  // namespace zenth::pruebas
