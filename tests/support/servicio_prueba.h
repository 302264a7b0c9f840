// The reference community service for launcher tests: started on loopback with its throw-away CA,
// plus the deployment settings and options that point a LauncherAPI (or the web client) at it.
//
//     pruebas::ServicioPrueba web;                 // listening, CA written to a temp file
//     web->registrar_jugador("Ana");               // -> referencia::ServicioReferencia
//     LauncherAPI api(&ventana, web.opciones());   // WEB_BASE_URL, CA_CERTIFICADOS, LAUNCHER_KEY set
//     auto vistas = web->peticiones_a("/api/verificar.php");
//
// The service checks X-Zenth-Launcher against CLAVE_LAUNCHER_PRUEBA. See
// tools/servicio_referencia/servicio_referencia.h for everything the service can answer and every
// fault it can inject.
#pragma once

#include <filesystem>

#include "launcher/despliegue.h"
#include "launcher/api/launcher_api.h"
#include "tests/support/carpeta_temporal.h"
#include "tools/servicio_referencia/servicio_referencia.h"

namespace zenth::pruebas {

// 32 ASCII characters, like the real key.
inline constexpr const char* CLAVE_LAUNCHER_PRUEBA = "zenth-clave-de-prueba-0123456789";

// OpcionesLauncher for a deployment of a test server, with the launcher's default time-outs.
OpcionesLauncher opciones_de_prueba(Despliegue despliegue);

class ServicioPrueba {
public:
    ServicioPrueba();
    explicit ServicioPrueba(referencia::ServicioReferencia::Opciones opciones);

    referencia::ServicioReferencia& servicio() { return servicio_; }
    referencia::ServicioReferencia* operator->() { return &servicio_; }
    referencia::ServicioReferencia& operator*() { return servicio_; }

    // WEB_BASE_URL = url_base(), CA_CERTIFICADOS = the CA file, LAUNCHER_KEY = CLAVE_LAUNCHER_PRUEBA,
    // CLAVE_PUBLICA_ACTUALIZACION = the service's signing key, SERVER_IP 127.0.0.1.
    Despliegue despliegue() const;
    // despliegue() with the launcher's default time-outs.
    OpcionesLauncher opciones() const;
    const std::filesystem::path& archivo_ca() const { return archivo_ca_; }

private:
    CarpetaTemporal carpeta_;
    referencia::ServicioReferencia servicio_;
    std::filesystem::path archivo_ca_;
};

}  // namespace zenth::pruebas
