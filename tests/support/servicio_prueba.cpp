#include "tests/support/servicio_prueba.h"

#include "tests/support/comando_prueba.h"

namespace zenth::pruebas {

ServicioPrueba::ServicioPrueba() : ServicioPrueba(referencia::ServicioReferencia::Opciones{}) {}

namespace {

referencia::ServicioReferencia::Opciones para_esta_plataforma(referencia::ServicioReferencia::Opciones o) {
#ifdef _WIN32
    // cpp-httplib built with mingw never matches a certificate's IP address; the name it matches.
    if (o.nombre_en_url.empty() && o.host == "127.0.0.1") o.nombre_en_url = "localhost";
#endif
    return o;
}

}  // namespace

ServicioPrueba::ServicioPrueba(referencia::ServicioReferencia::Opciones opciones)
    : servicio_(para_esta_plataforma(std::move(opciones))), archivo_ca_(carpeta_ / "ca.pem") {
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

OpcionesLauncher ServicioPrueba::opciones() const { return opciones_de_prueba(despliegue()); }

OpcionesLauncher opciones_de_prueba(Despliegue despliegue) {
    OpcionesLauncher o;
    o.despliegue = std::move(despliegue);
    // A fixed identifier from the platform's shell, not the machine's: WMI under Wine now and then
    // takes its whole bound to answer, which would stretch every verification by seconds.
    o.comando_hwid = comando_uuid("4C4C4544-0042-3510-8052-B2C04F4E4E31");
    return o;
}

}  // namespace zenth::pruebas
