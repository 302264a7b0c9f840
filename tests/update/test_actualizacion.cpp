// The version check and the self-update against the reference community service, with a real
// executable file swapped by the real script.
#include <gtest/gtest.h>

#include <atomic>

#include "launcher/constantes.h"
#include "launcher/api/launcher_api.h"
#include "launcher/platform/codigo_ansi.h"
#include "launcher/bridge/despacho.h"
#include "launcher/base/texto.h"
#include "launcher/platform/script_actualizacion.h"
#include "launcher/update/script.h"
#include "launcher/web/cliente_web.h"
#include "tests/support/carpeta_temporal.h"
#include "tests/support/consola_capturada.h"
#include "tests/launcher/registro_activo.h"
#include "tests/support/servicio_prueba.h"
#include "tests/support/ventana_grabadora.h"
#include "tools/servicio_referencia/cripto.h"

namespace zenth {
namespace {

namespace fs = std::filesystem;
using pruebas::leer_archivo;

// The working directory is the base directory: "error_log.txt" lands there.
class EnCarpetaTemporal : public ::testing::Test {
  protected:
    // The fixture's members are built before this runs, so tmp already exists when the process
    // moves into it.
    void SetUp() override {
        anterior_ = fs::current_path();
        fs::current_path(tmp.ruta());
    }
    // Runs before the members are destroyed, so the process has left the temporary folder by the
    // time tmp goes away.
    void TearDown() override { fs::current_path(anterior_); }

    pruebas::CarpetaTemporal tmp;
    pruebas::ServicioPrueba web;

  private:
    fs::path anterior_;
};

using VerificacionVersion = EnCarpetaTemporal;

// The comparison is for equality, not for order: the older "1.0.0", "1.0.1 " with its trailing
// space and the number 1.01 all count as an update. A missing version or url also counts, and
// reaches the page as null.
TEST_F(VerificacionVersion, SoloLaVersionEnCursoExactaNoEsActualizacion) {
    const json url = web->url_lanzador();
    struct Caso {
        json respuesta;
        json esperado;
    };
    const Caso casos[] = {
        {{{"version", "1.0.1"}, {"url", url}}, {{"hay_actualizacion", false}}},
        {{{"version", "1.0.2"}, {"url", url}},
         {{"hay_actualizacion", true}, {"url", url}, {"version", "1.0.2"}}},
        {{{"version", "1.0.0"}, {"url", url}},
         {{"hay_actualizacion", true}, {"url", url}, {"version", "1.0.0"}}},
        {{{"version", "1.0.1 "}, {"url", url}},
         {{"hay_actualizacion", true}, {"url", url}, {"version", "1.0.1 "}}},
        {{{"version", 1.01}, {"url", url}},
         {{"hay_actualizacion", true}, {"url", url}, {"version", 1.01}}},
        {{{"url", url}}, {{"hay_actualizacion", true}, {"url", url}, {"version", nullptr}}},
        {{{"notas", "x"}}, {{"hay_actualizacion", true}, {"url", nullptr}, {"version", nullptr}}},
    };
    // One API object serves all the cases. The request count at the end equals the number of
    // cases, which shows that each call asks the service again and no earlier answer is reused.
    LauncherAPI api(nullptr, web.opciones());
    for (const auto& c : casos) {
        web->establecer_respuesta_version(c.respuesta);
        // Through the bridge, as the page calls it.
        EXPECT_EQ(despachar(api, "verificar_actualizacion_launcher", json::array()), c.esperado)
            << c.respuesta.dump();
    }
    EXPECT_FALSE(fs::exists(ERROR_LOG)) << "only a failure leaves a trace";
    EXPECT_EQ(web->peticiones_a("/launcher-version.json").size(), std::size(casos));
}

TEST_F(VerificacionVersion, UnFalloDejaSuTextoEnErrorLogEnCodigoAnsi) {
    // Kept alive for the whole test, so the refused-connection case has a port to aim at.
    referencia::PuertoCerrado cerrado;
    struct Caso {
        const char* que;
        std::optional<referencia::Falla> falla;
        bool puerto_cerrado = false;
    };
    const Caso casos[] = {
        {"JSON array", referencia::Falla{.cuerpo = "[\"1.0.2\"]"}},
        {"not JSON",
         referencia::Falla{.cuerpo = "versi\xC3\xB3n 1.0.2", .tipo_contenido = "text/plain"}},
        {"error status", referencia::Falla{.estado = 503}},
        {"stalled answer", referencia::Falla{.estancar = true}},
        {"refused connection", std::nullopt, true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.que);
        web->quitar_fallas();
        // The refused-connection case carries no falla, because its request is sent to another
        // port and never reaches the service.
        if (c.falla) web->inyectar_falla("/launcher-version.json", *c.falla);
        OpcionesLauncher o = web.opciones();
        // Short only where the answer stalls: a loaded machine may take longer for a handshake.
        if (c.falla && c.falla->estancar) o.timeout_version = std::chrono::milliseconds(300);
        if (c.puerto_cerrado)
            o.despliegue.WEB_BASE_URL = "https://127.0.0.1:" + std::to_string(cerrado.puerto());
        // An earlier, longer content is replaced whole.
        tmp.escribir(ERROR_LOG, std::string(4096, '#'));

        LauncherAPI api(nullptr, o);
        // To the page a failed check looks the same as being up to date; the reason goes only to
        // the log.
        EXPECT_EQ(api.verificar_actualizacion_launcher(), json({{"hay_actualizacion", false}}));
        web->liberar_estancadas();

        // The same request again gives the text the launcher had to write.
        const auto fallo = web::pedir_version(o);
        // The repeated request stalls as well in that case, so it has to be released a second
        // time.
        web->liberar_estancadas();
        ASSERT_FALSE(fallo.ok());
        const std::string log = leer_archivo(ERROR_LOG);
        // Comparing encoded bytes matters for the body with a non-ASCII letter, where the UTF-8
        // description and the ANSI file can differ.
        EXPECT_EQ(log, plataforma::codificar_ansi(fallo.fallo().descripcion));
        EXPECT_FALSE(log.empty());
        EXPECT_NE(log.back(), '\n') << "no line end added";
    }
}

TEST_F(VerificacionVersion, SiErrorLogNoSePuedeEscribirLaLlamadaDeLaPaginaFalla) {
    fs::create_directory(ERROR_LOG);  // a folder where the file should be
    web->inyectar_falla("/launcher-version.json", {.estado = 500});
    LauncherAPI api(nullptr, web.opciones());
    // The check normally turns a failure into "no update", but a log that cannot be written comes
    // out of the bridge as an exception.
    EXPECT_THROW(despachar(api, "verificar_actualizacion_launcher", json::array()),
                 std::runtime_error);
}

// A launcher folder with an awkward name and a stand-in executable (a copy of /bin/true). The
// published "new launcher" is a shell script that records where it ran from.
// Retry pauses of a few milliseconds instead of 1, 2, 4, 8 s.
OpcionesLauncher con_esperas_cortas(OpcionesLauncher o) {
    // The scale multiplies each pause: 1 s becomes 2 ms and 8 s becomes 16 ms, so a test can go
    // through all the attempts quickly.
    o.escala_esperas_descarga = 0.002;
    return o;
}

// Sets up an installed launcher and a published replacement, then watches the update through two
// callbacks: one records that the process-ending step was reached, the other that the instance
// lock was given up. The test process itself goes on, so it can look at the files afterwards.
class Actualizacion : public EnCarpetaTemporal {
  protected:
    void SetUp() override {
        EnCarpetaTemporal::SetUp();
        fs::create_directories(carpeta);
        fs::copy_file("/bin/true", exe);
        // Kept so that a failed update can be shown to have left the executable byte for byte as
        // it was.
        original = leer_archivo(exe);
        // The script writes its own $0, so the marker proves both that the new launcher ran and
        // from which path. The marker's path is quoted for sh because it is pasted into the
        // script's text.
        nuevo = "#!/bin/sh\nprintf '%s' \"$0\" > " +
                actualizacion::comillas_sh(texto_de_ruta(marcador)) + "\n";
        web->establecer_lanzador(nuevo);
        opciones.ejecutable = exe;
        opciones.al_terminar_actualizacion = [this] { terminado = true; };
        opciones.al_ceder_instancia = [this] { ceder(); };
    }

    // The lock goes just before the script starts: everything written, nothing run yet.
    void ceder() {
        // Counted rather than flagged, so a second release within one update would show.
        ++cesiones;
        const bool lotes = plataforma::forma_script_actualizacion() == plataforma::FormaScript::Lotes;
        // True only if the script is already on disk and the new launcher has not yet left its
        // marker. A release before the script is written, or after the swap has run, gives false.
        cedida_a_tiempo = fs::is_regular_file(carpeta / (lotes ? actualizacion::SCRIPT_LOTES : actualizacion::SCRIPT_SH)) &&
                          !fs::exists(marcador);
    }

    json actualizar(const std::optional<std::string>& url) {
        // A new API object for each call picks up whatever the test has changed in opciones until
        // then.
        LauncherAPI api(nullptr, opciones);
        return api.actualizar_launcher_exe(url);
    }

    // The spaces, percent sign, quotes and $(id) would break or run if a path went unquoted into
    // the script. The members below are initialised in this order, and exe needs carpeta first.
    const fs::path carpeta = tmp / ruta_utf8("Zenth 100% R\xC3\xA1pido 'launcher' $(id)");
    const fs::path exe = carpeta / "zenth-launcher";
    // Outside the launcher's folder, so that folder holds only what the update itself puts there.
    const fs::path marcador = tmp / "marcador";
    std::string original, nuevo;
    OpcionesLauncher opciones = con_esperas_cortas(web.opciones());
    std::atomic<bool> terminado{false};
    int cesiones = 0;
    bool cedida_a_tiempo = false;
};

TEST_F(Actualizacion, UnaDescargaFirmadaReemplazaElEjecutableYLoArranca) {
    if (plataforma::forma_script_actualizacion() != plataforma::FormaScript::Sh)
        GTEST_SKIP() << "the new launcher here is a shell script; ActualizacionWindows runs the batch swap";
    const json r = actualizar(web->url_lanzador());

    EXPECT_TRUE(terminado) << "the process-ending step was reached";
    EXPECT_EQ(r, json({{"success", true}}));
    EXPECT_EQ(cesiones, 1);
    EXPECT_TRUE(cedida_a_tiempo);
    // The script runs as a separate process after the call has returned, so both signs are polled
    // for: the marker shows that the new launcher started, the missing update.sh that the script
    // has finished.
    ASSERT_TRUE(pruebas::esperar_hasta([&] {
        return fs::exists(marcador) && !fs::exists(carpeta / "update.sh");
    })) << "the script ran, started the new executable and deleted itself";
    EXPECT_EQ(leer_archivo(marcador), texto_de_ruta(exe))
        << "the new executable ran from the old path";
    EXPECT_EQ(leer_archivo(exe), nuevo);
    // The swap moves the download over the old executable, so no copy stays behind.
    EXPECT_FALSE(fs::exists(texto_de_ruta(exe) + ".update"));

    // A single request for the executable and one for its signature: a clean download is neither
    // repeated nor probed beforehand.
    const auto pedidas = web->peticiones_a(referencia::RUTA_LANZADOR);
    ASSERT_EQ(pedidas.size(), 1u);
    EXPECT_EQ(pedidas[0].cabecera("User-Agent"), "Mozilla/5.0");
    EXPECT_EQ(web->peticiones_a(std::string(referencia::RUTA_LANZADOR) + ".sig").size(), 1u);
}

// The executable is fetched like the repair's files: a cut body resumes with If-Range, the whole
// file's signature is checked, the page follows the bytes and the support log says what happened.
TEST_F(Actualizacion, UnaDescargaCortadaSeReanudaYLaPaginaSigueLosBytes) {
    if (plataforma::forma_script_actualizacion() != plataforma::FormaScript::Sh)
        GTEST_SKIP() << "the new launcher here is a shell script; ActualizacionWindows runs the batch swap";
    // Large enough to be cut in the middle; still a shell script the swap starts.
    nuevo += "# " + std::string(200000, 'z') + "\n";
    // SetUp published the short script, so the longer text has to be published again before the
    // download.
    web->establecer_lanzador(nuevo);
    // The first answer breaks off after 70000 bytes, and the fault applies once. The second
    // request therefore asks for "bytes=70000-" and gets the rest.
    web->inyectar_falla(referencia::RUTA_LANZADOR, {.cortar_tras_bytes = 70000, .veces = 1});
    pruebas::RegistroActivo registro(tmp / "logs");
    pruebas::VentanaGrabadora ventana;
    LauncherAPI api(&ventana, opciones);
    EXPECT_EQ(api.actualizar_launcher_exe(web->url_lanzador()), json({{"success", true}}));

    ASSERT_TRUE(pruebas::esperar_hasta([&] { return fs::exists(marcador) && !fs::exists(carpeta / "update.sh"); }));
    EXPECT_TRUE(leer_archivo(exe) == nuevo) << "byte-exact after the resume";
    const auto pedidas = web->peticiones_a(referencia::RUTA_LANZADOR);
    ASSERT_EQ(pedidas.size(), 2u);
    EXPECT_EQ(pedidas[1].cabecera("Range"), "bytes=70000-");
    EXPECT_TRUE(pedidas[1].cabecera("If-Range"));
    EXPECT_EQ(pedidas[1].cabecera("User-Agent"), "Mozilla/5.0");

    // Every byte-progress call is guarded, so a page without the function does nothing; the last
    // one has everything in.
    std::vector<pruebas::LlamadaUI> progreso;
    const std::string guarda = "if (typeof actualizarDescarga === \"function\") ";
    for (const auto& sc : ventana.scripts()) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // check.
        ASSERT_EQ(sc.rfind(guarda, 0), 0u) << sc;
        const auto l = pruebas::analizar_llamada(sc);
        ASSERT_TRUE(l) << sc;
        EXPECT_EQ(l->funcion, "actualizarDescarga");
        progreso.push_back(*l);
    }
    ASSERT_FALSE(progreso.empty());
    // The progress total covers both downloads: the executable's bytes plus the length of the
    // base64 signature.
    const std::uint64_t total = nuevo.size() + web->firmar_base64(nuevo).size();
    // The third argument changes from run to run, so it is compared with itself; the other four
    // must match exactly.
    EXPECT_EQ(progreso.back().argumentos, json::array({total, total, progreso.back().argumentos[2], 0, ""}));

    const auto lineas = pruebas::lineas_sin_hora(tmp / "logs");
    const auto con = [&](const std::string& trozo) {
        return std::count_if(lineas.begin(), lineas.end(), [&](const std::string& l) { return l.find(trozo) != std::string::npos; });
    };
    // The numbering counts attempts, not retries: the first retry after the cut is attempt 2 of 5.
    EXPECT_EQ(con("[ACTUALIZACI\xC3\x93N] Reintento 2 de 5 de \"zenth-launcher.update\" en "), 1) << ::testing::PrintToString(lineas);
    EXPECT_EQ(con("[ACTUALIZACI\xC3\x93N] Reanudado \"zenth-launcher.update\" desde el byte 70000"), 1);
    EXPECT_EQ(con("[ACTUALIZACI\xC3\x93N] Descargados "), 1);
}

TEST_F(Actualizacion, SinFirmaValidaOSinDondeEscribirNadaSeReemplaza) {
    struct Caso {
        const char* que;
        std::function<void()> preparar;
        // Read only when usar_url_lanzador is false; there an empty optional stands for the null
        // the page may pass.
        std::optional<std::string> url = std::nullopt;
        bool usar_url_lanzador = true;
    };
    // These lambdas hold references to the fixture and run later inside the loop, after the reset,
    // so each one spoils just one thing in an otherwise working update.
    const Caso casos[] = {
        {"signature of other bytes",
         [&] { web->establecer_firma_lanzador(web->firmar_base64("otros bytes")); }},
        {"signature that is not base64",
         [&] { web->establecer_firma_lanzador("%%% no es base64 %%%"); }},
        {"no .sig published", [&] { web->establecer_firma_lanzador(std::nullopt); }},
        {"no key configured", [&] { opciones.despliegue.CLAVE_PUBLICA_ACTUALIZACION = ""; }},
        {"another key configured",
         [&] {
             // A newly made key pair: the published signature is well formed, but it does not
             // belong to this key.
             opciones.despliegue.CLAVE_PUBLICA_ACTUALIZACION =
                 referencia::FirmanteEd25519().clave_publica_base64();
         }},
        {"null address", [] {}, std::nullopt, false},
        {"empty address", [] {}, "", false},
        {"address that is not https", [] {}, "ftp://127.0.0.1/zenth.exe", false},
        {"download refused",
         [&] { web->inyectar_falla(referencia::RUTA_LANZADOR, {.estado = 404}); }},
        {"download stalled before its first byte, every attempt",
         [&] {
             // Each attempt gives up after 300 ms without data, which keeps a case that stalls
             // every time short.
             opciones.limite_estancamiento_descarga = std::chrono::milliseconds(300);
             web->inyectar_falla(referencia::RUTA_LANZADOR, {.estancar = true});
         }},
        {"download refused for good after passing failures",
         [&] {
             web->inyectar_falla(referencia::RUTA_LANZADOR, {.estado = 404});
             // The 503 is limited to two requests while the 404 has no limit, so retrying gets
             // past the first and must stop at the second.
             web->inyectar_falla(referencia::RUTA_LANZADOR, {.estado = 503, .cuerpo = "ocupado", .veces = 2});
         }},
        {"script cannot be written",
         [&] {
             const bool lotes = plataforma::forma_script_actualizacion() == plataforma::FormaScript::Lotes;
             // A folder on the script's own path makes opening the file fail for any user, root
             // included.
             fs::create_directory(carpeta / (lotes ? actualizacion::SCRIPT_LOTES : actualizacion::SCRIPT_SH));
         }},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.que);
        // Everything the previous case may have changed is put back before preparar runs; the
        // other way round, the reset would wipe out the fault.
        opciones = con_esperas_cortas(web.opciones());
        opciones.ejecutable = exe;
        opciones.al_terminar_actualizacion = [this] { terminado = true; };
        opciones.al_ceder_instancia = [this] { ceder(); };
        web->quitar_fallas();
        web->establecer_lanzador(nuevo);
        c.preparar();

        const json r = actualizar(
            c.usar_url_lanzador ? std::optional<std::string>(web->url_lanzador()) : c.url);
        web->liberar_estancadas();

        EXPECT_EQ(r["success"], false);
        EXPECT_TRUE(r["message"].is_string() && !r["message"].get<std::string>().empty())
            << r.dump();
        EXPECT_FALSE(terminado);
        EXPECT_EQ(cesiones, 0) << "a failed update keeps the install's lock";
        EXPECT_EQ(leer_archivo(exe), original);
        // Asks for a regular file because one case puts a folder under this name.
        EXPECT_FALSE(fs::is_regular_file(carpeta / "update.sh"));
        // In that case the signature has already been accepted when the script fails, so the
        // download is not held to this check.
        if (std::string(c.que) != "script cannot be written") {
            EXPECT_FALSE(fs::exists(texto_de_ruta(exe) + ".update"))
                << "an unverified download is removed";
        }
        // Removing a path that does not exist is no error, so this cleanup suits each case, and it
        // also takes away the empty folder.
        fs::remove(carpeta / "update.sh");
        fs::remove(texto_de_ruta(exe) + ".update");
    }
    // Checked once after all the cases: none of them started the published launcher.
    EXPECT_FALSE(fs::exists(marcador));
}

TEST_F(Actualizacion, UnaCarpetaDondeNoSePuedeEscribirDaElRegistroDeFallo) {
    // As root every mode bit is ignored; a path whose parent is a file fails for anyone.
    const fs::path archivo = tmp.escribir("no-es-carpeta", "x");
    opciones.ejecutable = archivo / "zenth-launcher";
    const json r = actualizar(web->url_lanzador());
    EXPECT_EQ(r["success"], false);
    EXPECT_TRUE(r["message"].is_string());
    EXPECT_FALSE(terminado);
    // The file standing in the folder's place must not be overwritten or replaced by the attempt.
    EXPECT_EQ(leer_archivo(archivo), "x");
}

TEST_F(Actualizacion, LaPaginaPuedePasarNulo) {
    LauncherAPI api(nullptr, opciones);
    const json r = despachar(api, "actualizar_launcher_exe", json::array({nullptr}));
    EXPECT_EQ(r["success"], false);
    EXPECT_TRUE(web->peticiones().empty()) << "nothing requested";
    // The one entry is the executable that SetUp copied in, so neither a download nor a script was
    // created.
    EXPECT_EQ(std::distance(fs::directory_iterator(carpeta), fs::directory_iterator()), 1)
        << "nothing written";
}

}  // namespace
}  // namespace zenth
