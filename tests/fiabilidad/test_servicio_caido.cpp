// The community service dies in the middle of an answer: the standalone reference service runs as
// a child process, holds its answer after the first bytes, and is killed by its pid while the
// launcher waits. Each caller must give its own stated failure, at once, with nothing half-done.
#include <gtest/gtest.h>

#include "launcher/launcher_api.h"
#include "tests/fiabilidad/en_hilo.h"
#include "tests/fiabilidad/servicio_externo.h"
#include "tests/settings/en_carpeta_temporal.h"
#include "tests/support/consola_capturada.h"
#include "tests/support/ventana_grabadora.h"

namespace zenth {
namespace {

using namespace std::chrono_literals;
using pruebas::LlamadaUI;

constexpr const char* ERROR_CONEXION = "Error de conexión con el servidor web del proyecto.";

// An answer that starts and then never ends, for every request to ruta.
json falla_estancada(const std::string& ruta, std::size_t bytes) {
    return {{"ruta", ruta}, {"estancar_tras_bytes", bytes}};
}

class ServicioCaido : public pruebas::EnCarpetaTemporal {
protected:
    // Waits until the service has the request, gives it a moment to send its first bytes, and
    // kills it.
    void matar_durante(pruebas::ServicioExterno& servicio, const std::string& ruta) {
        ASSERT_TRUE(servicio.esperar_peticion(ruta)) << ruta << " never arrived";
        std::this_thread::sleep_for(100ms);
        servicio.matar();
    }

    pruebas::ConsolaCapturada consola_;
    pruebas::VentanaGrabadora ventana_;
};

TEST_F(ServicioCaido, DuranteLaVerificacion) {
    pruebas::ServicioExterno servicio(
        {{"registrados", {"Ana"}}, {"fallas", {falla_estancada("/api/verificar.php", 8)}}});
    LauncherAPI api(&ventana_, servicio.opciones());

    auto resultado = pruebas::en_hilo([&] { return api.verificar_y_jugar("Ana"); });
    matar_durante(servicio, "/api/verificar.php");
    ASSERT_EQ(resultado.wait_for(60s), std::future_status::ready);

    EXPECT_EQ(resultado.get(), (json{{"success", false}, {"message", ERROR_CONEXION}}));
    EXPECT_EQ(ventana_.llamadas(),
              (std::vector<LlamadaUI>{{"ocultarMensajeError", json::array()},
                                      {"mostrarMensajeNoRegistrado", json::array({ERROR_CONEXION})}}));
    const auto lineas = consola_.lineas();
    ASSERT_EQ(lineas.size(), 1u);
    EXPECT_EQ(lineas[0].rfind("[ERROR API] No se pudo conectar con el servidor web: ", 0), 0u) << lineas[0];
    // The name was adopted and saved before the request: that part is done, and whole.
    EXPECT_EQ(api.player_name.leer(), "Ana");
    EXPECT_NE(pruebas::leer_archivo("launcher-config.json").find("\"PlayerName\": \"Ana\""), std::string::npos);
}

}  // namespace
}  // namespace zenth
