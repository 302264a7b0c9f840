// The real launcher crashing with its window and web engine running: its handler sits above the
// JavaScript library's SIGSEGV handler, which hands on a signal that is not its own; the report
// is written, the process dies of the signal, and the next start names the report in the log.
#include <signal.h>

#include <cstdlib>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "launcher/constantes.h"
#include "tests/support/carpeta_temporal.h"
#include "tests/support/consola_capturada.h"
#include "tests/support/entorno.h"
#include "tests/support/launcher_real.h"
#include "tests/support/proceso_hijo.h"

namespace zenth {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using pruebas::CarpetaTemporal;
using pruebas::ProcesoHijo;
using pruebas::Receptor;

// Reports each load, then closes when the test allows it.
constexpr const char* PAGINA = R"(<!DOCTYPE html>
<html lang="es"><head><meta charset="utf-8"><title>prueba</title><script>
  const RECEPTOR = 'http://127.0.0.1:@PUERTO@';
  const enviar = datos => fetch(RECEPTOR + '/resultado', {
    method: 'POST', mode: 'no-cors', headers: { 'Content-Type': 'text/plain' }, body: JSON.stringify(datos) });
  (async () => {
    const c = await launcher.obtener_config_inicial();
    await enviar({ paso: 'cargada', config: typeof c });
    await fetch(RECEPTOR + '/permiso/cerrar', { mode: 'no-cors' });
    launcher.cerrar();
  })().catch(e => enviar({ fallo: String(e) }));
</script></head><body>prueba</body></html>
)";

std::vector<std::string> informes_en(const fs::path& logs) {
    std::vector<std::string> nombres;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(logs, ec)) {
        const std::string n = e.path().filename().string();
        if (n.starts_with("fallo-") && n.ends_with(".txt")) nombres.push_back(n);
    }
    return nombres;
}

TEST(FalloReal, UnaSenalFatalConLaVentanaAbiertaDejaInformeYElSiguienteArranqueLoNombra) {
    // Under AddressSanitizer its own SIGSEGV handler, below the launcher's, would end the launcher
    // with a report of its own: the launcher must meet only the JavaScript library's.
    const char* asan = std::getenv("ASAN_OPTIONS");
    pruebas::poner_entorno("ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":handle_segv=0", true);
    Receptor receptor;
    CarpetaTemporal carpeta, registros;
    pruebas::instalar_launcher_real(carpeta.ruta(),
                                    pruebas::reemplazar(PAGINA, "@PUERTO@", std::to_string(receptor.puerto())));
    const auto cargas = [&] {
        std::size_t n = 0;
        for (const auto& i : receptor.informes()) n += i.find("\"cargada\"") != std::string::npos;
        return n;
    };
    {
        ProcesoHijo launcher({(carpeta / "zenth-launcher").string()}, carpeta.ruta(), registros / "salida1.txt",
                             registros / "errores1.txt");
        // The page has called the bridge and got its answer: the engine's JavaScript is running.
        ASSERT_TRUE(pruebas::esperar_hasta([&] { return cargas() >= 1; }, 90000))
            << receptor.informes_en_texto() << pruebas::leer_archivo(registros / "errores1.txt");
        launcher.senal(SIGSEGV);
        EXPECT_EQ(launcher.esperar_fin(20s), -SIGSEGV) << pruebas::leer_archivo(registros / "errores1.txt");
    }
    const auto nombres = informes_en(carpeta / "logs");
    ASSERT_EQ(nombres.size(), 1u);
    const std::string informe = pruebas::leer_archivo(carpeta / "logs" / nombres[0]);
    std::string linea_version = "Versión: ";
    linea_version.append(VERSION_LAUNCHER).append("\n");
    EXPECT_NE(informe.find(linea_version), std::string::npos) << informe;
    EXPECT_NE(informe.find("Señal: SIGSEGV (11)\n"), std::string::npos) << informe;
    EXPECT_NE(informe.find("zenth-launcher"), std::string::npos) << informe;

    ProcesoHijo siguiente({(carpeta / "zenth-launcher").string()}, carpeta.ruta(), registros / "salida2.txt",
                          registros / "errores2.txt");
    ASSERT_TRUE(pruebas::esperar_hasta([&] { return cargas() >= 2; }, 90000))
        << receptor.informes_en_texto() << pruebas::leer_archivo(registros / "errores2.txt");
    receptor.permitir("cerrar");
    EXPECT_EQ(siguiente.esperar_fin(20s), 0) << pruebas::leer_archivo(registros / "errores2.txt");
    const std::string log = pruebas::leer_archivo(carpeta / "logs" / "launcher.log");
    EXPECT_NE(log.find("[INFO] El launcher se cerró por un fallo en su ejecución anterior. Informe para soporte: logs/" +
                       nombres[0] + "\n"),
              std::string::npos)
        << log;
}

}  // namespace
}  // namespace zenth
