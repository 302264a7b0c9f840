// The real launcher started twice. A second start of the same install brings the running
// launcher's window to the front and ends with code 0, with no window, music or file of its own;
// a launcher killed outright never blocks the next start; two installs in different folders run
// side by side.
#include <signal.h>

#include <fstream>
#include <map>
#include <set>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "launcher/constantes.h"
#include "tests/support/carpeta_temporal.h"
#include "tests/support/cierre_ventana_x11.h"
#include "tests/support/consola_capturada.h"
#include "tests/support/juego_falso.h"
#include "tests/support/launcher_real.h"
#include "tests/support/proceso_hijo.h"
#include "tests/support/servicio_prueba.h"

namespace zenth {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using pruebas::CarpetaTemporal;
using pruebas::ProcesoHijo;
using pruebas::Receptor;

constexpr const char* PAGINA = R"(<!DOCTYPE html>
<html lang="es"><head><meta charset="utf-8"><title>prueba</title><script>
  const RECEPTOR = 'http://127.0.0.1:@PUERTO@';
  const enviar = datos => fetch(RECEPTOR + '/resultado', {
    method: 'POST', mode: 'no-cors', headers: { 'Content-Type': 'text/plain' }, body: JSON.stringify(datos) });
  (async () => {
    const r = { paso: 'cargada', puerto: location.port, puente: typeof window.launcher };
    r.marca = await (await fetch('/marca.txt')).text();
    await enviar(r);
    await fetch(RECEPTOR + '/permiso/cerrar', { mode: 'no-cors' });
    launcher.cerrar();
  })().catch(e => enviar({ fallo: String(e) }));
</script></head><body>prueba</body></html>
)";

// Updates itself when the service publishes another version; closes when it does not.
constexpr const char* PAGINA_ACTUALIZACION = R"(<!DOCTYPE html>
<html lang="es"><head><meta charset="utf-8"><title>prueba</title><script>
  const RECEPTOR = 'http://127.0.0.1:@PUERTO@';
  const enviar = datos => fetch(RECEPTOR + '/resultado', {
    method: 'POST', mode: 'no-cors', headers: { 'Content-Type': 'text/plain' }, body: JSON.stringify(datos) });
  (async () => {
    const v = await launcher.verificar_actualizacion_launcher();
    await enviar({ paso: 'cargada', hay: v.hay_actualizacion });
    if (v.hay_actualizacion) {
      await fetch(RECEPTOR + '/permiso/actualizar', { mode: 'no-cors' });
      await enviar({ paso: 'fallo', r: await launcher.actualizar_launcher_exe(v.url) });
    } else {
      await fetch(RECEPTOR + '/permiso/cerrar', { mode: 'no-cors' });
      launcher.cerrar();
    }
  })().catch(e => enviar({ fallo: String(e) }));
</script></head><body>prueba</body></html>
)";

constexpr const char* LINEA_SEGUNDO = "[LANZADOR] El launcher ya está abierto: se muestra su ventana.\n";
constexpr const char* LINEA_MUSICA = "[AUDIO] ¡Música sonando desde: intro.wav!";

// A launcher copy in a folder of its own, with the intro track, reporting to `receptor`.
void instalar(const fs::path& carpeta, const Receptor& receptor, const std::string& marca) {
    pruebas::instalar_launcher_real(carpeta, pruebas::reemplazar(PAGINA, "@PUERTO@", std::to_string(receptor.puerto())));
    fs::copy_file(fs::path(ZENTH_SOURCE_DIR) / "UI" / "intro.wav", carpeta / "UI" / "intro.wav");
    std::ofstream(carpeta / "marca.txt", std::ios::binary) << marca;
}

std::optional<json> esperar_carga(Receptor& receptor, const std::string& marca) {
    return receptor.esperar_informe_que(
        [&](const json& j) { return j.value("paso", "") == "cargada" && j.value("marca", "") == marca; }, 90s);
}

size_t apariciones(const std::string& texto, const std::string& parte) {
    size_t n = 0;
    for (auto pos = texto.find(parte); pos != std::string::npos; pos = texto.find(parte, pos + parte.size())) ++n;
    return n;
}

// Every file below carpeta with its size and modification time, the support log's folder aside
// (the running launcher may write there at any time).
std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> foto(const fs::path& carpeta) {
    std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> archivos;
    for (const auto& e : fs::recursive_directory_iterator(carpeta)) {
        const std::string relativa = fs::relative(e.path(), carpeta).generic_string();
        if (relativa.rfind("logs", 0) == 0) continue;
        archivos[relativa] = {e.is_regular_file() ? e.file_size() : 0, e.last_write_time()};
    }
    return archivos;
}

TEST(DosArranques, ElSegundoTraeAlFrenteLaVentanaDelPrimeroYTerminaConCodigo0) {
    ASSERT_TRUE(fs::exists(pruebas::launcher_compilado())) << pruebas::launcher_compilado();
    Receptor receptor;
    CarpetaTemporal carpeta, inicio, registros;
    instalar(carpeta.ruta(), receptor, "una");
    ProcesoHijo primero({(carpeta / "zenth-launcher").string()}, inicio.ruta(), registros / "salida1.txt",
                        registros / "errores1.txt");
    ASSERT_TRUE(esperar_carga(receptor, "una")) << pruebas::leer_archivo(registros / "errores1.txt");

    // The player has minimised it and another program is in front.
    ASSERT_EQ(pruebas::minimizar_ventana(primero.pid(), 10s), "");
    pruebas::VentanaEncima otro_programa;
    ASSERT_EQ(otro_programa.error(), "");
    ASSERT_FALSE(pruebas::ventana_al_frente(primero.pid()));
    const auto antes = foto(carpeta.ruta());

    std::optional<int> codigo;
    {
        ProcesoHijo segundo({(carpeta / "zenth-launcher").string()}, inicio.ruta(), registros / "salida2.txt",
                            registros / "errores2.txt");
        codigo = segundo.esperar_fin(15s);
    }
    EXPECT_EQ(codigo, 0);
    // Nothing of its own: one console line, no server, no music, no window, no file.
    EXPECT_EQ(pruebas::leer_archivo(registros / "salida2.txt"), LINEA_SEGUNDO);
    EXPECT_EQ(pruebas::leer_archivo(registros / "errores2.txt"), "");
    EXPECT_TRUE(pruebas::esperar_hasta([&] { return pruebas::ventana_al_frente(primero.pid()); }, 10000))
        << "the first launcher's window was not brought back in front";
    EXPECT_EQ(pruebas::contar_ventanas(TITULO_VENTANA, primero.pid()), 1);
    EXPECT_EQ(foto(carpeta.ruta()), antes);
    EXPECT_EQ(pruebas::leer_archivo(carpeta / "logs" / "launcher.log").find("ya está abierto"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(inicio.ruta()));
    // The first goes on as it was: its page was not reloaded, and it still closes normally.
    EXPECT_EQ(receptor.informes().size(), 1u) << receptor.informes_en_texto();
    receptor.permitir("cerrar");
    EXPECT_EQ(primero.esperar_fin(20s), 0) << pruebas::leer_archivo(registros / "errores1.txt");
    EXPECT_EQ(apariciones(pruebas::leer_archivo(registros / "salida1.txt"), LINEA_MUSICA), 1u);
}

TEST(DosArranques, UnLauncherMatadoNoImpideElSiguienteArranque) {
    Receptor receptor;
    CarpetaTemporal carpeta, registros;
    instalar(carpeta.ruta(), receptor, "una");
    {
        ProcesoHijo primero({(carpeta / "zenth-launcher").string()}, carpeta.ruta(), registros / "salida1.txt",
                            registros / "errores1.txt");
        ASSERT_TRUE(esperar_carga(receptor, "una")) << pruebas::leer_archivo(registros / "errores1.txt");
        primero.senal(SIGKILL);
        EXPECT_EQ(primero.esperar_fin(10s), -SIGKILL);
    }
    ProcesoHijo siguiente({(carpeta / "zenth-launcher").string()}, carpeta.ruta(), registros / "salida2.txt",
                          registros / "errores2.txt");
    // Its page loads afresh: a second report.
    ASSERT_TRUE(pruebas::esperar_hasta([&] { return receptor.informes().size() >= 2; }, 90000))
        << receptor.informes_en_texto() << pruebas::leer_archivo(registros / "errores2.txt");
    const json r = json::parse(receptor.informes()[1]);
    EXPECT_EQ(r.value("paso", ""), "cargada") << r.dump();
    EXPECT_EQ(r.value("puente", ""), "object");
    receptor.permitir("cerrar");
    EXPECT_EQ(siguiente.esperar_fin(20s), 0) << pruebas::leer_archivo(registros / "errores2.txt");
    EXPECT_EQ(pruebas::leer_archivo(registros / "salida2.txt").find("ya está abierto"), std::string::npos);
}

TEST(DosArranques, DosInstalacionesDistintasFuncionanALaVez) {
    Receptor receptor;
    CarpetaTemporal una, otra, registros;
    instalar(una.ruta(), receptor, "una");
    instalar(otra.ruta(), receptor, "otra");
    ProcesoHijo primero({(una / "zenth-launcher").string()}, una.ruta(), registros / "salida1.txt",
                        registros / "errores1.txt");
    const auto carga1 = esperar_carga(receptor, "una");
    ASSERT_TRUE(carga1) << pruebas::leer_archivo(registros / "errores1.txt");
    ProcesoHijo segundo({(otra / "zenth-launcher").string()}, otra.ruta(), registros / "salida2.txt",
                        registros / "errores2.txt");
    const auto carga2 = esperar_carga(receptor, "otra");
    ASSERT_TRUE(carga2) << pruebas::leer_archivo(registros / "errores2.txt");
    // Each serves its own folder, so they cannot share a port.
    EXPECT_NE((*carga1)["puerto"], (*carga2)["puerto"]);
    EXPECT_EQ((*carga2)["puente"], "object");
    receptor.permitir("cerrar");
    EXPECT_EQ(primero.esperar_fin(20s), 0);
    EXPECT_EQ(segundo.esperar_fin(20s), 0);
}

// Processes whose executable is `ejecutable` (found through /proc), this test's children aside.
std::vector<pid_t> procesos_de(const fs::path& ejecutable) {
    std::vector<pid_t> pids;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        const std::string nombre = e.path().filename().string();
        if (nombre.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code ec_exe;
        if (fs::read_symlink(e.path() / "exe", ec_exe) == ejecutable) pids.push_back(std::stoi(nombre));
    }
    return pids;
}

// The self-update's new launcher starts while the old one is still ending: it must take the
// install's lock and open, not be taken for a second start.
TEST(DosArranques, TrasUnaAutoactualizacionElNuevoLauncherSeAbre) {
    pruebas::ServicioPrueba web;
    web->establecer_lanzador(pruebas::leer_archivo(pruebas::launcher_compilado()));
    web->establecer_respuesta_version(json{{"version", "1.0.2"}, {"url", web->url_lanzador()}});
    Receptor receptor;
    CarpetaTemporal carpeta, registros;
    pruebas::instalar_launcher_real(carpeta.ruta(), pruebas::reemplazar(PAGINA_ACTUALIZACION, "@PUERTO@",
                                                                       std::to_string(receptor.puerto())));
    carpeta.escribir("despliegue.json", json{{"WEB_BASE_URL", web->url_base()},
                                             {"LAUNCHER_KEY", pruebas::CLAVE_LAUNCHER_PRUEBA},
                                             {"CA_CERTIFICADOS", web.archivo_ca().string()},
                                             {"CLAVE_PUBLICA_ACTUALIZACION", web->clave_publica_base64()}}
                                            .dump());
    const fs::path exe = fs::canonical(carpeta / "zenth-launcher");
    pruebas::PidsATerminar nuevos;  // the new launcher is the script's child, not this test's
    {
        ProcesoHijo viejo({exe.string()}, carpeta.ruta(), registros / "salida.txt", registros / "errores.txt");
        const auto carga = receptor.esperar_informe_que([](const json& j) { return j.value("paso", "") == "cargada"; }, 90s);
        ASSERT_TRUE(carga) << pruebas::leer_archivo(registros / "errores.txt");
        ASSERT_EQ((*carga)["hay"], true) << carga->dump();
        // From now on the service publishes the running version: the new launcher stays.
        web->establecer_respuesta_version(json{{"version", "1.0.1"}, {"url", web->url_lanzador()}});
        receptor.permitir("actualizar");
        EXPECT_EQ(viejo.esperar_fin(60s), 0) << receptor.informes_en_texto();
    }
    std::set<pid_t> vistos;
    const bool abierto = pruebas::esperar_hasta(
        [&] {
            for (const pid_t pid : procesos_de(exe))
                if (vistos.insert(pid).second) nuevos.agregar(pid);
            return receptor.informes().size() >= 2;
        },
        90000);
    ASSERT_TRUE(abierto) << receptor.informes_en_texto() << pruebas::leer_archivo(carpeta / "logs" / "launcher.log");
    const json r = json::parse(receptor.informes()[1]);
    EXPECT_EQ(r, (json{{"paso", "cargada"}, {"hay", false}}));
    receptor.permitir("cerrar");
    EXPECT_TRUE(pruebas::esperar_hasta([&] { return procesos_de(exe).empty(); }, 20000));
    EXPECT_EQ(pruebas::leer_archivo(carpeta / "logs" / "launcher.log").find("ya está abierto"), std::string::npos);
}

}  // namespace
}  // namespace zenth
