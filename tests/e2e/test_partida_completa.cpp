// A whole play through the real launcher and its real window: the launcher from build/dist in a
// folder of its own, pointed by its despliegue.json at the reference community service; a game
// folder whose samp.exe and gta_sa.exe are the fake game; a scripted page that plays as the player
// would. The page records every call the launcher makes into it and reports to this test, and keeps
// its place across the launch's reload in sessionStorage.
//
// The monitor kills every process on the machine that carries the game's names: the suite's name
// puts it under the lock that keeps such tests apart.
#include <fstream>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "launcher/anticheat/politica.h"
#include "launcher/constantes.h"
#include "tests/support/carpeta_temporal.h"
#include "tests/support/consola_capturada.h"
#include "tests/support/juego_falso.h"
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

// Every wait for the launcher; the monitor's cycle is 3 s, the rest is quicker.
constexpr auto LIMITE = 60s;

constexpr const char* PAGINA = R"(<!DOCTYPE html>
<html lang="es"><head><meta charset="utf-8"><title>partida</title><script>
  const RECEPTOR = 'http://127.0.0.1:@PUERTO@';
  const CARPETA = @CARPETA@;
  const NOMBRE = @NOMBRE@;
  // Reports leave one after another, so the test receives them in the order they were made.
  let cola = Promise.resolve();
  const enviar = datos => (cola = cola.then(() => fetch(RECEPTOR + '/resultado', {
    method: 'POST', mode: 'no-cors', headers: { 'Content-Type': 'text/plain' }, body: JSON.stringify(datos)
  })).catch(() => {}));
  const permiso = nombre => fetch(RECEPTOR + '/permiso/' + nombre, { mode: 'no-cors' });
  const esperando = {};
  const llamada = nombre => new Promise(r => (esperando[nombre] = esperando[nombre] || []).push(r));
  for (const nombre of ['ocultarMensajeError', 'mostrarMensajeNoRegistrado', 'mostrarArchivoBaneado',
                        'actualizarProgreso', 'mostrarResultadosExitosos']) {
    window[nombre] = (...args) => {
      enviar({ llamada: nombre, args });
      for (const r of (esperando[nombre] || []).splice(0)) r(args);
    };
  }
  const resultado = p => p.then(v => ({ ok: true, valor: v }),
                                e => ({ ok: false, error: e instanceof Error ? e.message : String(e) }));
  (async () => {
    const fase = sessionStorage.getItem('fase');
    if (fase === null) {
      sessionStorage.setItem('fase', 'escaneo');
      const config = await resultado(launcher.obtener_config_inicial());
      const fin = Promise.race([llamada('mostrarResultadosExitosos'), llamada('mostrarArchivoBaneado'),
                                llamada('mostrarMensajeNoRegistrado')]);
      const escaneo = await resultado(launcher.iniciar_escaneo_gta(CARPETA, NOMBRE));
      await enviar({ paso: 'escaneo', config, escaneo });
      await fin;
      sessionStorage.setItem('fase', 'lanzamiento');
      await enviar({ paso: 'lanzando' });
      // The launcher reloads the page before it answers; the answer may or may not arrive first.
      const lanzamiento = await resultado(launcher.lanzar_juego());
      await enviar({ paso: 'lanzamiento', lanzamiento });
    } else if (fase === 'lanzamiento') {
      sessionStorage.setItem('fase', 'recargada');
      const cierre = llamada('mostrarArchivoBaneado');
      const config = await resultado(launcher.obtener_config_inicial());
      await enviar({ paso: 'recargada', config });
      await cierre;
      await permiso('reparar');
      const reparacion = await resultado(launcher.reparar_carpeta_gta(CARPETA));
      await enviar({ paso: 'reparada', reparacion });
      await permiso('cerrar');
      launcher.cerrar();
    } else {
      await enviar({ paso: 'recarga inesperada', fase });
    }
  })().catch(e => enviar({ paso: 'fallo', error: String(e) }));
</script></head><body><h1>Partida completa</h1></body></html>
)";

bool es_paso(const json& j, const std::string& paso) { return j.is_object() && j.value("paso", "") == paso; }
bool es_llamada(const json& j, const std::string& funcion) { return j.is_object() && j.value("llamada", "") == funcion; }

// The page calls reported between two reports (both excluded), as [function, args...].
json llamadas_entre(const std::vector<std::string>& informes, const std::function<bool(const json&)>& desde,
                    const std::function<bool(const json&)>& hasta) {
    json r = json::array();
    bool dentro = false;
    for (const auto& texto : informes) {
        const json j = json::parse(texto, nullptr, false);
        if (!dentro) {
            dentro = desde(j);
            continue;
        }
        if (hasta(j)) break;
        if (j.is_object() && j.contains("llamada")) {
            json llamada = json::array({j["llamada"]});
            for (const auto& a : j["args"]) llamada.push_back(a);
            r.push_back(llamada);
        }
    }
    return r;
}

TEST(PartidaCompletaConJuego, EscaneoLanzamientoMonitorReparacionYCierre) {
    ASSERT_TRUE(fs::exists(pruebas::launcher_compilado())) << pruebas::launcher_compilado();
    ASSERT_TRUE(pruebas::esperar_hasta([] { return pruebas::puerto_libre(PORT); }, 60000)) << "port 8080 stays busy";

    const std::string nombre = "Ana_Pérez";
    const std::string ip_servidor = "198.51.100.23";
    pruebas::ServicioPrueba web;
    web->registrar_jugador(nombre);
    CarpetaTemporal publicado;
    pruebas::crear_juego_limpio(publicado.ruta());
    web->usar_carpeta_juego(publicado.ruta());
    const json filas = referencia::filas_de_carpeta(publicado.ruta());
    ASSERT_EQ(filas.size(), 7u);
    const auto clave = [&](int i) { return filas[i]["file_name"].get<std::string>(); };

    CarpetaTemporal temporal;
    const fs::path juego = temporal / "GTA San Andreas";
    fs::copy(publicado.ruta(), juego, fs::copy_options::recursive);
    const std::string carpeta_juego = juego.string();

    Receptor receptor;
    CarpetaTemporal carpeta;  // the launcher's own folder: its base directory
    CarpetaTemporal inicio;   // where it is started from
    CarpetaTemporal registros;
    std::string pagina = pruebas::reemplazar(PAGINA, "@PUERTO@", std::to_string(receptor.puerto()));
    pagina = pruebas::reemplazar(pagina, "@CARPETA@", json(carpeta_juego).dump());
    pagina = pruebas::reemplazar(pagina, "@NOMBRE@", json(nombre).dump());
    pruebas::instalar_launcher_real(carpeta.ruta(), pagina);
    carpeta.escribir("despliegue.json", json{{"WEB_BASE_URL", web->url_base()},
                                             {"LAUNCHER_KEY", pruebas::CLAVE_LAUNCHER_PRUEBA},
                                             {"SERVER_IP", ip_servidor},
                                             {"CA_CERTIFICADOS", web.archivo_ca().string()}}
                                            .dump());

    pruebas::PidsATerminar juegos;
    ProcesoHijo launcher({(carpeta / "zenth-launcher").string()}, inicio.ruta(), registros / "salida.txt", registros / "errores.txt");
    const auto contexto = [&] {
        return "reports:\n" + receptor.informes_en_texto() + "stdout:\n" +
               pruebas::leer_archivo(registros / "salida.txt") + "stderr:\n" +
               pruebas::leer_archivo(registros / "errores.txt");
    };

    // 1. The form's first state, and the scan of the folder the page hands over.
    const auto escaneo = receptor.esperar_informe_que([](const json& j) { return es_paso(j, "escaneo"); }, 90s);
    ASSERT_TRUE(escaneo) << contexto();
    EXPECT_EQ((*escaneo)["config"],
              (json{{"ok", true}, {"valor", {{"playerName", "Jugador"}, {"gtaPath", ""}, {"pathValid", false}}}}));
    EXPECT_EQ((*escaneo)["escaneo"], (json{{"ok", true}, {"valor", true}}));
    ASSERT_TRUE(receptor.esperar_informe_que([](const json& j) { return es_paso(j, "lanzando"); }, LIMITE))
        << contexto();
    EXPECT_EQ(llamadas_entre(receptor.informes(), [](const json& j) { return es_paso(j, "escaneo"); },
                             [](const json& j) { return es_paso(j, "lanzando"); }),
              (json{{"actualizarProgreso", 71, "Verificando: " + clave(4), 0, 5, 7},
                    {"actualizarProgreso", 100, "Verificando: " + clave(6), 0, 7, 7},
                    {"mostrarResultadosExitosos"}}))
        << contexto();
    EXPECT_TRUE(fs::exists(juego / std::string(anticheat::ARCHIVO_SENUELO)));

    // 2. The launch: the client with the server address, in the launcher's folder, the name in the
    // registry stand-in, and the page reloaded with the adopted name and folder.
    const auto recargada = receptor.esperar_informe_que([](const json& j) { return es_paso(j, "recargada"); }, LIMITE);
    ASSERT_TRUE(recargada) << contexto();
    EXPECT_EQ((*recargada)["config"], (json{{"ok", true},
                                            {"valor",
                                             {{"playerName", nombre}, {"gtaPath", carpeta_juego}, {"pathValid", true}}}}));
    std::vector<pruebas::RegistroJuegoFalso> clientes;
    ASSERT_TRUE(pruebas::esperar_hasta([&] { return !(clientes = pruebas::registros_juego_falso(juego / "samp.exe")).empty(); },
                                       20000))
        << contexto();
    for (const auto& c : clientes) juegos.agregar(c.pid);
    ASSERT_EQ(clientes.size(), 1u);
    EXPECT_EQ(clientes[0].argv, (std::vector<std::string>{(juego / "samp.exe").string(), ip_servidor + ":7777"}));
    EXPECT_EQ(fs::path(clientes[0].cwd), fs::canonical(carpeta.ruta()));
    EXPECT_TRUE(pruebas::proceso_vivo(clientes[0].pid));
    const json registro = json::parse(pruebas::leer_archivo(carpeta / "registro-hkcu.json"));
    EXPECT_EQ(registro["Software\\SAMP"]["PlayerName"], nombre) << registro.dump();
    EXPECT_NE(pruebas::leer_archivo(registros / "salida.txt").find("[LAUNCHER] Lanzando juego hacia " + ip_servidor + ":7777\n"),
              std::string::npos)
        << contexto();
    // The fake game's own record is test scaffolding, not part of the game.
    for (const auto& e : fs::directory_iterator(juego))
        if (e.path().extension() == ".json") fs::remove(e.path());

    // 3. A forbidden plug-in appears while the game runs: the monitor closes the game and says why,
    // the file's name reaching the page as written.
    const std::string trampa = "cleo \"rápido\" l'última.asi";
    std::ofstream(juego / trampa) << "trampa";
    const auto aviso = receptor.esperar_informe_que([](const json& j) { return es_llamada(j, "mostrarArchivoBaneado"); }, LIMITE);
    ASSERT_TRUE(aviso) << contexto();
    EXPECT_EQ((*aviso)["args"], (json{"Anti-Cheat Activo", "", "Se detectó un archivo no autorizado en plena partida: " + trampa}));
    EXPECT_TRUE(pruebas::esperar_fin(clientes[0].pid)) << "the monitor left the game running";

    // 4. The repair deletes the plug-in and brings back a file changed since.
    std::ofstream(juego / "data" / "gta.dat", std::ios::trunc) << "modificado";
    receptor.permitir("reparar");
    const auto reparada = receptor.esperar_informe_que([](const json& j) { return es_paso(j, "reparada"); }, LIMITE);
    ASSERT_TRUE(reparada) << contexto();
    EXPECT_EQ((*reparada)["reparacion"],
              (json{{"ok", true},
                    {"valor",
                     {{"success", true},
                      {"message",
                       "¡Reparación y limpieza completadas!\n✨ Archivos restaurados: 1\n"
                       "🧹 Archivos ilegales/basura eliminados: 1"}}}}));
    json progreso_esperado = json::array();
    const int porcentajes[] = {14, 28, 42, 57, 71, 85, 100};
    for (int i = 1; i <= 7; ++i)
        progreso_esperado.push_back({"actualizarProgreso", porcentajes[i - 1], "Reparando: " + clave(i - 1), 0, i, 7});
    progreso_esperado.push_back({"actualizarProgreso", 95, "Limpiando archivos no autorizados...", 0, 1, 1});
    EXPECT_EQ(llamadas_entre(receptor.informes(), [](const json& j) { return es_llamada(j, "mostrarArchivoBaneado"); },
                             [](const json& j) { return es_paso(j, "reparada"); }),
              progreso_esperado)
        << contexto();
    EXPECT_FALSE(fs::exists(juego / trampa));
    EXPECT_EQ(pruebas::leer_archivo(juego / "data" / "gta.dat"), pruebas::leer_archivo(publicado / "data" / "gta.dat"));
    EXPECT_TRUE(fs::exists(juego / std::string(anticheat::ARCHIVO_SENUELO)));

    // 5. cerrar ends the launcher at once with code 0.
    receptor.permitir("cerrar");
    EXPECT_EQ(launcher.esperar_fin(20s), 0) << contexto();
    EXPECT_TRUE(es_paso(json::parse(receptor.informes().back(), nullptr, false), "reparada")) << contexto();

    // 6. The support log in the launcher's folder holds what the console showed during the play,
    // line for line and stamped, and not the key; and, in the log alone, what the repair did to
    // each file.
    const std::string log = pruebas::leer_archivo(carpeta / "logs" / "launcher.log");
    std::string sin_marcas;
    std::vector<std::string> de_la_reparacion;
    std::istringstream entradas(log);
    for (std::string e; std::getline(entradas, e);) {
        ASSERT_GT(e.size(), 25u) << e;
        EXPECT_EQ(e.substr(23, 2), "Z ") << e;
        if (e.compare(25, 14, "[REPARACI\xC3\x93N] ") == 0)
            de_la_reparacion.push_back(e.substr(25));
        else
            sin_marcas += e.substr(25) + "\n";
    }
    EXPECT_EQ(sin_marcas, pruebas::leer_archivo(registros / "salida.txt"));
    // What the downloads took: its time and speed vary, its bytes do not.
    const std::string balance = "[REPARACI\xC3\x93N] Descargados " +
                                std::to_string(fs::file_size(publicado / "data" / "gta.dat")) + " bytes (1 archivo) en ";
    ASSERT_GE(de_la_reparacion.size(), 2u) << log;
    EXPECT_EQ(de_la_reparacion[1].rfind(balance, 0), 0u) << de_la_reparacion[1];
    de_la_reparacion.erase(de_la_reparacion.begin() + 1);
    EXPECT_EQ(de_la_reparacion,
              (std::vector<std::string>{
                  "[REPARACI\xC3\x93N] Restaurado \"data/gta.dat\" (" +
                      std::to_string(fs::file_size(publicado / "data" / "gta.dat")) + " bytes)",
                  "[REPARACI\xC3\x93N] Eliminado \"" + trampa + "\" (6 bytes, papelera)"}))
        << log;
    EXPECT_NE(sin_marcas.find("[LAUNCHER] Lanzando juego hacia " + ip_servidor + ":7777\n"), std::string::npos) << log;
    EXPECT_EQ(log.find(pruebas::CLAVE_LAUNCHER_PRUEBA), std::string::npos);
}

}  // namespace
}  // namespace zenth
