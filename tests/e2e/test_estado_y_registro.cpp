// The real launcher asked for the game server's status by its page, against the reference game
// server in this process (a real UDP peer on loopback), and the support log it keeps in its own
// folder.
#include <algorithm>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "launcher/constantes.h"
#include "tests/support/carpeta_temporal.h"
#include "tests/support/consola_capturada.h"
#include "tests/support/launcher_real.h"
#include "tools/servidor_juego/servidor_juego_referencia.h"

namespace zenth {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using pruebas::CarpetaTemporal;
using pruebas::ProcesoHijo;
using pruebas::Receptor;

// The three calls start before any is awaited, so they overlap. The resultado wrapper turns a
// rejection into data, which keeps Promise.all from dropping the other answers. A text/plain body
// in no-cors mode goes to the receiver's other port without a preflight request.
constexpr const char* PAGINA = R"(<!DOCTYPE html>
<html lang="es"><head><meta charset="utf-8"><title>estado</title><script>
  const RECEPTOR = 'http://127.0.0.1:@PUERTO@';
  const enviar = datos => fetch(RECEPTOR + '/resultado', {
    method: 'POST', mode: 'no-cors', headers: { 'Content-Type': 'text/plain' }, body: JSON.stringify(datos) });
  const resultado = p => p.then(v => ({ ok: true, valor: v }),
                                e => ({ ok: false, error: e instanceof Error ? e.message : String(e) }));
  (async () => {
    // An impatient page: three questions at once.
    const juntas = await Promise.all([resultado(launcher.estado_servidor()), resultado(launcher.estado_servidor()),
                                      resultado(launcher.estado_servidor())]);
    await enviar({ juntas });
    await fetch(RECEPTOR + '/permiso/cerrar', { mode: 'no-cors' });
    launcher.cerrar();
  })().catch(e => enviar({ fallo: String(e) }));
</script></head><body><h1>Estado del servidor</h1></body></html>
)";

// A last line without a newline still counts and blank lines stay as empty strings: "a\n\nb" gives
// "a", "", "b". Empty text gives no lines.
std::vector<std::string> lineas_de(const std::string& texto) {
    std::vector<std::string> lineas;
    std::istringstream in(texto);
    for (std::string l; std::getline(in, l);) lineas.push_back(l);
    return lineas;
}

TEST(EstadoYRegistroReal, LaPaginaVeElServidorYElRegistroGuardaLaConsola) {
    ASSERT_TRUE(fs::exists(pruebas::launcher_compilado())) << pruebas::launcher_compilado();
    ASSERT_TRUE(pruebas::esperar_hasta([] { return pruebas::puerto_libre(PORT); }, 60000)) << "port 8080 stays busy";

    referencia::ServidorJuegoReferencia juego;
    juego.establecer_datos({.nombre = "Zenth Roleplay", .jugadores = 12, .maximo = 500, .modo = "RP", .idioma = "Español"});
    const std::string clave = "clave-del-lanzador-0123456789abc";

    Receptor receptor;
    CarpetaTemporal carpeta;
    CarpetaTemporal inicio;
    CarpetaTemporal registros;
    pruebas::instalar_launcher_real(carpeta.ruta(),
                                    pruebas::reemplazar(PAGINA, "@PUERTO@", std::to_string(receptor.puerto())));
    // The reference server's port is known only at run time, so this file is written here, before
    // the launcher starts.
    carpeta.escribir("despliegue.json", json{{"LAUNCHER_KEY", clave},
                                             {"SERVER_IP", "127.0.0.1"},
                                             {"SERVER_PORT", std::to_string(juego.puerto())}}
                                            .dump());

    // Declared after the receiver and the folders, so it is destroyed before them.
    ProcesoHijo launcher({(carpeta / "zenth-launcher").string()}, inicio.ruta(), registros / "salida.txt",
                         registros / "errores.txt");
    const auto informe = receptor.esperar_informe(90s);
    // Reads the file when called, so a failure message shows what stderr holds at that moment.
    const auto errores = [&] { return pruebas::leer_archivo(registros / "errores.txt"); };
    ASSERT_TRUE(informe) << "the page never reported; stderr:\n" << errores();
    const json r = json::parse(*informe);
    // A page that threw reports "fallo" instead. Checking first also matters because operator[] on
    // a const json must not be given an absent key.
    ASSERT_TRUE(r.contains("juntas")) << r.dump();
    for (const auto& una : r["juntas"]) {
        // A rejected call carries "error" and no "valor", so the test has to stop here before
        // reading it.
        ASSERT_EQ(una["ok"], true) << r.dump();
        const json& v = una["valor"];
        EXPECT_EQ(v["en_linea"], true) << v.dump();
        EXPECT_EQ(v["nombre"], "Zenth Roleplay");
        EXPECT_EQ(v["jugadores"], 12);
        EXPECT_EQ(v["maximo"], 500);
        EXPECT_EQ(v["idioma"], "Español");
        // The round trip differs on every run, so only its type is checked.
        EXPECT_TRUE(v["ping_ms"].is_number_integer());
    }
    // Three questions at once left as one query.
    EXPECT_EQ(juego.consultas('i'), 1);

    receptor.permitir("cerrar");
    // Both files are compared only after the process has ended, when it can add no more lines.
    EXPECT_EQ(launcher.esperar_fin(20s), 0) << "stderr:\n" << errores();

    // Every console line is in the log, in the same order, each with its time stamp.
    const auto salida = lineas_de(pruebas::leer_archivo(registros / "salida.txt"));
    const std::string log = pruebas::leer_archivo(carpeta / "logs" / "launcher.log");
    std::vector<std::string> anotadas;
    for (const auto& e : lineas_de(log)) {
        // The prefix takes 25 characters, as in YYYY-MM-DDThh:mm:ss.mmmZ plus a space: 'T' at
        // index 10, 'Z' at 23, the text from 25. The length check protects the indexing below and
        // also rejects a stamp with no text after it.
        ASSERT_GT(e.size(), 25u) << e;
        EXPECT_EQ(e[10], 'T') << e;
        EXPECT_EQ(e.substr(23, 2), "Z ") << e;
        anotadas.push_back(e.substr(25));
    }
    // Only stdout is compared; a missing, extra or reordered line fails.
    EXPECT_EQ(anotadas, salida) << log;
    // Two empty lists would be equal, so one known line must be present.
    EXPECT_NE(std::find(anotadas.begin(), anotadas.end(), "[LANZADOR] Esperando al servidor local..."), anotadas.end())
        << log;
    // The key was in despliegue.json for the whole run and must not reach the log.
    EXPECT_EQ(log.find(clave), std::string::npos);
}

}  // namespace
}  // namespace zenth
