// Closing the real launcher's window with the window manager's close request (WM_DELETE_WINDOW, not
// the page's cerrar) while a scan or a repair is still at work on its thread: the process must end
// with code 0 every time, whatever that thread is doing inside OpenSSL, cpp-httplib or the disk.
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "launcher/constantes.h"
#include "tests/support/carpeta_temporal.h"
#include "tests/support/cierre_ventana_x11.h"
#include "tests/support/consola_capturada.h"
#include "tests/support/launcher_real.h"
#include "tests/support/servicio_prueba.h"

namespace zenth {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using pruebas::CarpetaTemporal;
using pruebas::ProcesoHijo;
using pruebas::Receptor;

// With the scan's pause of 2 ms per entry the scan needs seconds past its first progress call, and
// the repair downloads this many files one by one: both are still at work when the window closes.
constexpr int ARCHIVOS = 2000;
constexpr int RONDAS = 3;

// The page starts one operation and reports the first progress call, then waits for the window to
// close. Whatever the operation ends with is reported too, so the test can tell it never ended.
constexpr const char* PAGINA = R"(<!DOCTYPE html>
<html lang="es"><head><meta charset="utf-8"><title>cierre</title><script>
  const RECEPTOR = 'http://127.0.0.1:@PUERTO@';
  const CARPETA = @CARPETA@;
  const OPERACION = @OPERACION@;
  const enviar = datos => fetch(RECEPTOR + '/resultado', {
    method: 'POST', mode: 'no-cors', headers: { 'Content-Type': 'text/plain' }, body: JSON.stringify(datos) });
  let avisado = false;
  window.actualizarProgreso = (...args) => {
    if (!avisado) { avisado = true; enviar({ paso: 'progreso', args }); }
  };
  for (const nombre of ['mostrarMensajeNoRegistrado', 'mostrarArchivoBaneado', 'mostrarResultadosExitosos'])
    window[nombre] = (...args) => enviar({ paso: 'fin', llamada: nombre, args });
  window.ocultarMensajeError = () => {};
  (async () => {
    if (OPERACION === 'escaneo') await launcher.iniciar_escaneo_gta(CARPETA, 'Ana');
    else enviar({ paso: 'fin', reparacion: await launcher.reparar_carpeta_gta(CARPETA) });
  })().catch(e => enviar({ paso: 'fallo', error: String(e) }));
</script></head><body><h1>Cierre</h1></body></html>
)";

bool es_paso(const json& j, const std::string& paso) { return j.is_object() && j.value("paso", "") == paso; }

TEST(CierreVentana, CerrarLaVentanaDuranteUnEscaneoOUnaReparacionTerminaConCodigo0) {
    ASSERT_TRUE(fs::exists(pruebas::launcher_compilado())) << pruebas::launcher_compilado();

    // The published game: gta_sa.exe (so the repair takes the folder for a game folder) and many
    // small listed files.
    pruebas::ServicioPrueba web;
    web->registrar_jugador("Ana");
    CarpetaTemporal publicado;
    publicado.escribir("gta_sa.exe", "juego");
    for (int i = 0; i < ARCHIVOS; ++i)
        publicado.escribir("models/" + std::to_string(i % 10) + "/f" + std::to_string(i) + ".txd",
                           std::string(4096, static_cast<char>('a' + i % 26)) + std::to_string(i));
    web->usar_carpeta_juego(publicado.ruta());

    // The scan's folder is whole, so only the closing window can stop it; the scan writes only the
    // decoy, so one copy serves every round.
    CarpetaTemporal juegos;
    const fs::path completo = juegos / "completo";
    fs::copy(publicado.ruta(), completo, fs::copy_options::recursive);

    CarpetaTemporal carpeta;  // the launcher's own folder
    CarpetaTemporal inicio;   // where it is started from
    CarpetaTemporal registros;
    pruebas::instalar_launcher_real(carpeta.ruta(), "");
    carpeta.escribir("despliegue.json", json{{"WEB_BASE_URL", web->url_base()},
                                             {"LAUNCHER_KEY", pruebas::CLAVE_LAUNCHER_PRUEBA},
                                             {"CA_CERTIFICADOS", web.archivo_ca().string()}}
                                            .dump());

    for (int ronda = 1; ronda <= RONDAS; ++ronda) {
        for (const std::string operacion : {"escaneo", "reparacion"}) {
            SCOPED_TRACE("round " + std::to_string(ronda) + ", " + operacion);
            // The repair's folder lacks every listed file but gta_sa.exe: each one is a download.
            fs::path juego = completo;
            if (operacion == "reparacion") {
                juego = juegos / ("vacio" + std::to_string(ronda));
                fs::create_directories(juego);
                fs::copy_file(publicado / "gta_sa.exe", juego / "gta_sa.exe");
            }
            web->olvidar_peticiones();
            ASSERT_TRUE(pruebas::esperar_hasta([] { return pruebas::puerto_libre(PORT); }, 60000))
                << "port 8080 stays busy";

            Receptor receptor;
            std::string pagina = pruebas::reemplazar(PAGINA, "@PUERTO@", std::to_string(receptor.puerto()));
            pagina = pruebas::reemplazar(pagina, "@CARPETA@", json(juego.string()).dump());
            pagina = pruebas::reemplazar(pagina, "@OPERACION@", json(operacion).dump());
            carpeta.escribir("UI/index.html", pagina);

            const std::string sufijo = std::to_string(ronda) + "-" + operacion + ".txt";
            const fs::path salida = registros / ("salida-" + sufijo);
            const fs::path errores = registros / ("errores-" + sufijo);
            ProcesoHijo launcher({(carpeta / "zenth-launcher").string()}, inicio.ruta(), salida, errores);
            const auto contexto = [&] {
                return "reports:\n" + receptor.informes_en_texto() + "stdout:\n" + pruebas::leer_archivo(salida) +
                       "stderr:\n" + pruebas::leer_archivo(errores);
            };

            ASSERT_TRUE(receptor.esperar_informe_que([](const json& j) { return es_paso(j, "progreso"); }, 90s))
                << contexto();
            const std::string error = pruebas::pedir_cierre_ventana(launcher.pid(), 10s);
            ASSERT_EQ(error, "") << contexto();
            EXPECT_EQ(launcher.esperar_fin(20s), 0) << contexto();

            // The work was cut off, not finished: the scan never reached its final verification,
            // the repair never fetched every file.
            EXPECT_FALSE(receptor.esperar_informe_que([](const json& j) { return !es_paso(j, "progreso"); }, 0ms))
                << contexto();
            if (operacion == "escaneo")
                EXPECT_EQ(web->peticiones_a("/api/verificar.php").size(), 1u);
            else
                EXPECT_LT(web->peticiones().size(), static_cast<std::size_t>(ARCHIVOS)) << "the repair ended first";
        }
    }
}

}  // namespace
}  // namespace zenth
