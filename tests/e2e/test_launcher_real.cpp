// The real launcher from build/dist, copied to a folder of its own with a test page, started from
// another working directory under the test command's display. The page drives the bridge and
// reports to a small HTTP server in this process; the launcher must end with code 0 when the page
// calls cerrar.
#include <sys/stat.h>
#include <sys/xattr.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "launcher/constantes.h"
#include "tests/support/carpeta_temporal.h"
#include "tests/support/consola_capturada.h"
#include "tests/support/launcher_real.h"

namespace zenth {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using pruebas::CarpetaTemporal;
using pruebas::ProcesoHijo;
using pruebas::Receptor;

// The first constant is computed while the head is still being parsed, so it is true only if the
// bridge exists before the page's own scripts run. Each call's outcome, resolved or rejected, is
// gathered into one report; a rejection that is not an Error becomes the text 'no es Error'. Only
// the solapadas pair overlaps, the other calls wait their turn.
constexpr const char* PAGINA = R"(<!DOCTYPE html>
<html lang="es"><head><meta charset="utf-8"><title>prueba</title><script>
  const temprano = typeof window.launcher === 'object' && typeof window.launcher.cerrar === 'function';
  const RECEPTOR = 'http://127.0.0.1:@PUERTO@';
  const enviar = (ruta, datos) => fetch(RECEPTOR + ruta, {
    method: 'POST', mode: 'no-cors', headers: { 'Content-Type': 'text/plain' }, body: JSON.stringify(datos) });
  const resultado = p => p.then(v => ({ ok: true, valor: v }),
                                e => ({ ok: false, error: e instanceof Error ? e.message : 'no es Error' }));
  (async () => {
    const r = { temprano };
    r.restaurar = await resultado(launcher.restaurar_archivos());
    r.desconocida = await resultado(launcher.operacion_inexistente());
    r.tipo = await resultado(launcher.calcular_hash_sha256(42));
    r.privada = await resultado(launcher._proceso_escaneo_segundo_plano('a', 'b'));
    r.solapadas = await Promise.all([resultado(launcher.restaurar_archivos()),
                                     resultado(launcher.restaurar_archivos())]);
    r.marca = await (await fetch('/marca.txt')).text();
    await enviar('/resultado', r);
    await fetch(RECEPTOR + '/permiso/cerrar', { mode: 'no-cors' });
    launcher.cerrar();
  })().catch(e => enviar('/resultado', { fallo: String(e) }));
</script></head><body><h1>Prueba del launcher</h1></body></html>
)";

TEST(LauncherReal, LaPaginaUsaElPuenteYCerrarTerminaConCodigo0) {
    ASSERT_TRUE(fs::exists(pruebas::launcher_compilado())) << pruebas::launcher_compilado();
    // Another launcher may still hold the port for a moment.
    ASSERT_TRUE(pruebas::esperar_hasta([] { return pruebas::puerto_libre(PORT); }, 60000)) << "port 8080 stays busy";

    Receptor receptor;
    CarpetaTemporal carpeta;  // the launcher's own folder
    CarpetaTemporal inicio;   // where it is started from
    CarpetaTemporal registros;
    pruebas::instalar_launcher_real(carpeta.ruta(),
                                    pruebas::reemplazar(PAGINA, "@PUERTO@", std::to_string(receptor.puerto())));
    // The page fetches this by a relative address and returns its text, which shows that the local
    // server serves this folder.
    carpeta.escribir("marca.txt", "servido desde la carpeta del launcher");
    fs::create_directory(carpeta / "backup_original");
    // Takes write permission away from everyone, so the owner's write bit found at the end must
    // have been set during the run.
    chmod((carpeta / "backup_original").c_str(), 0555);

    // The start folder and the folder for the captured output are both apart from the launcher's
    // own, so a file written to the wrong place can be noticed.
    ProcesoHijo launcher({(carpeta / "zenth-launcher").string()}, inicio.ruta(), registros / "salida.txt", registros / "errores.txt");
    const auto informe = receptor.esperar_informe(90s);
    const auto errores = [&] { return pruebas::leer_archivo(registros / "errores.txt"); };
    ASSERT_TRUE(informe) << "the page never reported; stderr:\n" << errores();

    // The working directory is the launcher's folder, not the one it was started from.
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(launcher.pid()) + "/cwd"), fs::canonical(carpeta.ruta()));

    const json r = json::parse(*informe);
    // The page's catch sends only "fallo", so none of the keys read below would be there.
    ASSERT_FALSE(r.contains("fallo")) << r.dump();
    // The full answer expected from all three restaurar_archivos calls, the single one and the two
    // overlapping ones.
    const json registro = {{"success", true}, {"message", "¡Proceso finalizado con éxito!"}};
    EXPECT_EQ(r["temprano"], true);
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ(r["restaurar"], (json{{"ok", true}, {"valor", registro}}));
    EXPECT_EQ(r["desconocida"]["ok"], false);
    // Finding the name also proves that the rejection was a real Error, since 'no es Error' does
    // not contain it.
    EXPECT_NE(r["desconocida"]["error"].get<std::string>().find("operacion_inexistente"), std::string::npos)
        << r["desconocida"];
    EXPECT_EQ(r["tipo"]["ok"], false);
    // The page passed the number 42; the message has to name the parameter that refused it.
    EXPECT_NE(r["tipo"]["error"].get<std::string>().find("ruta_archivo"), std::string::npos) << r["tipo"];
    // Only the rejection is required here, whatever its message says.
    EXPECT_EQ(r["privada"]["ok"], false);
    // Neither overlapping call may be refused or cut short: both get the same full answer as a
    // call on its own.
    EXPECT_EQ(r["solapadas"], json::array({{{"ok", true}, {"valor", registro}}, {{"ok", true}, {"valor", registro}}}));
    EXPECT_EQ(r["marca"], "servido desde la carpeta del launcher");

    receptor.permitir("cerrar");
    // Waiting for the end comes before reading the output and the folder's state, so nothing is
    // still changing.
    EXPECT_EQ(launcher.esperar_fin(20s), 0) << "stderr:\n" << errores();

    const std::string salida = pruebas::leer_archivo(registros / "salida.txt");
    EXPECT_NE(salida.find("[LANZADOR] Esperando al servidor local...\n"), std::string::npos) << salida;
    struct stat st{};
    ASSERT_EQ(stat((carpeta / "backup_original").c_str(), &st), 0);
    // The mode was 0555 at the start, with this bit clear.
    EXPECT_NE(st.st_mode & S_IWUSR, 0u);
    char atributo[16] = {};
    // getxattr returns the value's length, 3 for "0x2", or -1 if the attribute cannot be read. No
    // terminator is counted in those 3 bytes; the zero-filled buffer supplies the one the string
    // comparison needs.
    EXPECT_EQ(getxattr((carpeta / "backup_original").c_str(), "user.DOSATTRIB", atributo, sizeof atributo), 3);
    EXPECT_STREQ(atributo, "0x2");
    // A file created by relative path before the change of working directory would have landed
    // here.
    EXPECT_TRUE(fs::is_empty(inicio.ruta()));
}

}  // namespace
}  // namespace zenth
