// Port 8080 already held by another program when the launcher starts: whatever that program
// answers (another page, 404, silence, a reset), the launcher serves its own page on a loopback
// port of its own, says which on one console line, and its page works end to end there. The other
// program is never asked for anything: its page never reaches the window, let alone the bridge.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "launcher/constantes.h"
#include "tests/support/carpeta_temporal.h"
#include "tests/support/consola_capturada.h"
#include "tests/support/launcher_real.h"
#include "tests/support/proceso_hijo.h"
#include "tests/support/programa_en_el_puerto.h"

namespace zenth {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

// The launcher's own page: where it was served from, whether it has the bridge, and one call.
constexpr const char* PAGINA = R"(<!DOCTYPE html>
<html lang="es"><head><meta charset="utf-8"><title>la del launcher</title><script>
  const RECEPTOR = 'http://127.0.0.1:@PUERTO@';
  const enviar = datos => fetch(RECEPTOR + '/resultado', {
    method: 'POST', mode: 'no-cors', headers: { 'Content-Type': 'text/plain' }, body: JSON.stringify(datos) });
  (async () => {
    const r = { puerto: location.port, puente: typeof window.launcher };
    r.config = await launcher.obtener_config_inicial();
    r.marca = await (await fetch('/marca.txt')).text();
    await enviar(r);
    await fetch(RECEPTOR + '/permiso/cerrar', { mode: 'no-cors' });
    launcher.cerrar();
  })().catch(e => enviar({ fallo: String(e) }));
</script></head><body>la del launcher</body></html>
)";

// What the other program's page would do with the bridge, were it ever shown.
constexpr const char* PAGINA_AJENA = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>otro programa</title><script>
  fetch('/vio-el-puente?' + (typeof window.launcher));
  if (window.launcher) launcher.cerrar();
</script></head><body>otro programa</body></html>
)";

TEST(PuertoOcupado, ElLauncherSirveSuPaginaEnSuPropioPuertoSinMirarLoQueContesteElOtro) {
    ASSERT_TRUE(fs::exists(pruebas::launcher_compilado())) << pruebas::launcher_compilado();
    struct Caso {
        const char* nombre;
        pruebas::RespuestaAjena respuesta;
    };
    const Caso casos[] = {
        {"another page with 200", pruebas::RespuestaAjena::OtraPagina},
        {"404 for the page", pruebas::RespuestaAjena::NoEncontrado},
        {"accepts and stays silent", pruebas::RespuestaAjena::Silencio},
        {"resets the connection", pruebas::RespuestaAjena::Reinicio},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        pruebas::ProgramaEnElPuerto otro(PORT, caso.respuesta, PAGINA_AJENA);
        // Another launcher may still hold the port for a moment.
        ASSERT_TRUE(pruebas::esperar_hasta([&] { return otro.enlazar(); }, 60000)) << "port 8080 stays busy";

        pruebas::Receptor receptor;
        pruebas::CarpetaTemporal carpeta, registros;
        pruebas::instalar_launcher_real(carpeta.ruta(),
                                        pruebas::reemplazar(PAGINA, "@PUERTO@", std::to_string(receptor.puerto())));
        carpeta.escribir("marca.txt", "servido por el launcher");
        pruebas::ProcesoHijo launcher({(carpeta / "zenth-launcher").string()}, registros.ruta(),
                                      registros / "salida.txt", registros / "errores.txt");
        const auto errores = [&] { return pruebas::leer_archivo(registros / "errores.txt"); };

        const auto informe = receptor.esperar_informe(90s);
        ASSERT_TRUE(informe) << "the launcher's page never reported; stderr:\n" << errores();
        const json r = json::parse(*informe);
        ASSERT_FALSE(r.contains("fallo")) << r.dump();
        const std::string puerto = r.value("puerto", "");
        EXPECT_NE(puerto, "8080");
        EXPECT_NE(puerto, "");
        EXPECT_EQ(r["puente"], "object");
        EXPECT_EQ(r["config"], (json{{"playerName", "Jugador"}, {"gtaPath", ""}, {"pathValid", false}}));
        EXPECT_EQ(r["marca"], "servido por el launcher");

        receptor.permitir("cerrar");
        EXPECT_EQ(launcher.esperar_fin(20s), 0) << "stderr:\n" << errores();
        const std::string salida = pruebas::leer_archivo(registros / "salida.txt");
        // One line says where the page went, and why.
        EXPECT_NE(salida.find("[LANZADOR] La página se sirve en el puerto " + puerto + ": no se pudo abrir 127.0.0.1:8080"),
                  std::string::npos)
            << salida;
        EXPECT_EQ(errores().find("No se pudo iniciar el servidor local"), std::string::npos) << errores();
        // Not a probe, not a load: the other program was never asked for anything.
        EXPECT_EQ(otro.conexiones(), 0);
    }
}

}  // namespace
}  // namespace zenth
