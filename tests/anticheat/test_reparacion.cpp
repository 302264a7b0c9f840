// The folder repair against the reference community service and a real game folder on disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <future>
#include <mutex>

#include "launcher/anticheat/politica.h"
#include "launcher/anticheat/reparacion.h"
#include "launcher/constantes.h"
#include "launcher/api/launcher_api.h"
#include "launcher/base/texto.h"
#include "tests/launcher/registro_activo.h"
#include "tests/support/carpeta_temporal.h"
#include "tests/support/consola_capturada.h"
#include "tests/support/servicio_prueba.h"
#include "tests/support/ventana_grabadora.h"
#include "tools/servicio_referencia/cripto.h"

namespace zenth {
namespace {

namespace fs = std::filesystem;
using pruebas::leer_archivo;
using pruebas::LlamadaUI;

// Runs whole repairs through LauncherAPI against a test web service and a real game folder, then
// compares the returned message, the progress calls, the requested downloads and the files left on
// disk. Whitelist rows and served contents are set separately, so a test can list a file the
// service lacks or serves with other bytes. The launcher is created on the first call to api() and
// kept for the test, so options must be changed before that, and loops over several cases reset
// the rows, recorded calls or faults they depend on.
const std::string TRES_LINEAS =
    "\xC2\xA1Reparaci\xC3\xB3n y limpieza completadas!\n\xE2\x9C\xA8 Archivos restaurados: ";

// Retry pauses of a few milliseconds instead of 1, 2, 4, 8 s.
OpcionesLauncher con_esperas_cortas(OpcionesLauncher o) {
    o.escala_esperas_descarga = 0.002;
    return o;
}

class Reparacion : public ::testing::Test {
  protected:
    void SetUp() override {
        // The working directory belongs to the whole process, so it is remembered here and
        // restored in TearDown; otherwise later tests would inherit a folder that belongs to this
        // one.
        anterior_ = fs::current_path();
        // The repair saves the settings file in the working directory.
        fs::current_path(tmp.ruta());
        fs::create_directories(juego);
        // The executable makes the folder acceptable as a game folder, and the row published next
        // keeps the cleaning from deleting it as unlisted.
        tmp.escribir("GTA San Andreas/gta_sa.exe", "exe del juego");
        publicar("gta_sa.exe", "exe del juego");
    }
    void TearDown() override { fs::current_path(anterior_); }

    LauncherAPI& api() {
        // Built late so that a test can still adjust opciones. Later calls return the same object,
        // together with the game folder it has already adopted.
        if (!api_) api_ = std::make_unique<LauncherAPI>(&ventana, opciones);
        return *api_;
    }

    // A whitelist row for the bytes, and the bytes served under /updates/.
    void publicar(const std::string& clave, const std::string& contenido) {
        filas.push_back({{"file_name", clave}, {"file_hash", referencia::sha256_hex(contenido)}});
        web->poner_archivo_actualizacion(clave, contenido);
        // The service is given the complete list again each time, so clearing filas has no effect
        // there until the next publicar or listar.
        web->establecer_whitelist(filas);
    }
    // A row only: the service has no such file (404).
    void listar(const std::string& clave, const std::string& contenido) {
        filas.push_back({{"file_name", clave}, {"file_hash", referencia::sha256_hex(contenido)}});
        web->establecer_whitelist(filas);
    }
    fs::path escribir(const std::string& relativa, const std::string& contenido) {
        return tmp.escribir(fs::path("GTA San Andreas") / ruta_utf8(relativa), contenido);
    }

    json reparar() { return api().reparar_carpeta_gta(texto_de_ruta(juego)); }
    std::vector<LlamadaUI> progreso() const { return ventana.llamadas_a("actualizarProgreso"); }
    // The downloads the service saw, sorted: many are under way at once, so they reach it in any
    // order.
    std::vector<std::string> descargas() {
        std::vector<std::string> rutas;
        for (const auto& p : web->peticiones()) {
            if (p.ruta.rfind("/updates/", 0) == 0) rutas.push_back(p.ruta);
        }
        std::sort(rutas.begin(), rutas.end());
        return rutas;
    }

    static std::string resumen(int restaurados, int eliminados, int fallos = 0) {
        // Uses the real formatter, so tests that call it check the counts; the wording itself is
        // pinned by the tests that spell out the literal text.
        return reparacion::mensaje_resumen(restaurados, eliminados, fallos);
    }
    static LlamadaUI llamada(int pct, const std::string& texto, int i, int total) {
        // The third argument is expected to be 0 in every call; the last two are the current step
        // and the number of steps.
        return {"actualizarProgreso", json::array({pct, texto, 0, i, total})};
    }

    pruebas::CarpetaTemporal tmp;
    const fs::path juego = tmp / "GTA San Andreas";
    pruebas::ServicioPrueba web;
    pruebas::VentanaGrabadora ventana;
    OpcionesLauncher opciones = con_esperas_cortas(web.opciones());
    json filas = json::array();

  private:
    fs::path anterior_;
    std::unique_ptr<LauncherAPI> api_;
};

TEST_F(Reparacion, UnaLlamadaDeProgresoPorEntradaYLuegoLaDeLimpieza) {
    struct Caso {
        int entradas;
        std::vector<int> porcentajes;
    };
    // Percentages are cut down, not rounded: with 7 entries the third gives 300 / 7 = 42.86 and
    // shows 42, and the sixth gives 85.71 and shows 85.
    const Caso casos[] = {
        {1, {100}},
        {4, {25, 50, 75, 100}},
        {5, {20, 40, 60, 80, 100}},
        {7, {14, 28, 42, 57, 71, 85, 100}},
    };
    for (const auto& c : casos) {
        // Rows of the previous case must go, and the executable has to be listed again at once, or
        // the cleaning would delete it and change the summary.
        filas = json::array();
        publicar("gta_sa.exe", "exe del juego");
        std::vector<std::string> claves = {"gta_sa.exe"};
        for (int k = 1; k < c.entradas; ++k) {
            // Mixed case and a space: the text shows the key as the whitelist spells it.
            claves.push_back("Models/Coche " + std::to_string(k) + ".TXD");
            publicar(claves.back(), "contenido " + std::to_string(k));
            // The same bytes are put on disk as were published, so the entry matches its digest
            // and needs no download.
            escribir(claves.back(), "contenido " + std::to_string(k));
        }
        ventana.limpiar();
        // Removed so that its presence after the repair proves it was written in this round. In
        // the first round there is nothing to remove, which is not an error.
        fs::remove(juego / anticheat::ARCHIVO_SENUELO);

        const json r = reparar();

        std::vector<LlamadaUI> esperadas;
        for (int i = 1; i <= c.entradas; ++i)
            esperadas.push_back(
                llamada(c.porcentajes[i - 1], "Reparando: " + claves[i - 1], i, c.entradas));
        // The cleaning call must come last, even though its 95 follows the 100 of the final entry.
        // Its step counter starts afresh as 1 of 1.
        esperadas.push_back(llamada(95, "Limpiando archivos no autorizados...", 1, 1));
        EXPECT_EQ(progreso(), esperadas) << c.entradas << " entries";
        EXPECT_EQ(r, json({{"success", true}, {"message", resumen(0, 0)}})) << c.entradas;
        // Written whether or not it was there.
        EXPECT_EQ(leer_archivo(juego / anticheat::ARCHIVO_SENUELO), anticheat::TEXTO_SENUELO);
    }
    EXPECT_TRUE(descargas().empty()) << "nothing differed, nothing was downloaded";
}

TEST_F(Reparacion, RestauraLoQueFaltaYLoQueCambioAunqueSupereElLimiteDeHash) {
    const std::string grande(anticheat::LIMITE_HASH + 1, 'g');
    std::string grande_modificado = grande;
    grande_modificado[grande.size() / 2] = 'X';
    publicar("models/gta3.img", grande);
    publicar("Modloader/Nuevos Coches/Coche R\xC3\xA1pido.txd",
             "textura nueva");  // folders missing too
    publicar("data/intacto.ide", "sin cambios");
    publicar("MODELS/nuevo.txd", "nuevo");  // missing, in a folder that exists in another case
    escribir("models/gta3.img", grande_modificado);
    escribir("data/intacto.ide", "sin cambios");
    escribir("samp.exe", "no listado");  // gta_sa.exe is listed and intact

    const json r = reparar();

    EXPECT_EQ(r, json({{"success", true}, {"message", resumen(3, 1)}}));
    EXPECT_TRUE(leer_archivo(juego / "models/gta3.img") == grande)
        << "hashed in full, downloaded again";
    EXPECT_EQ(leer_archivo(juego / ruta_utf8("Modloader/Nuevos Coches/Coche R\xC3\xA1pido.txd")),
              "textura nueva");
    EXPECT_EQ(leer_archivo(juego / "data/intacto.ide"), "sin cambios");
    EXPECT_EQ(leer_archivo(juego / "models/nuevo.txd"), "nuevo")
        << "into the folder Windows would use";
    if (pruebas::distingue_mayusculas()) {
        EXPECT_FALSE(fs::exists(juego / "MODELS"));
    }
    EXPECT_FALSE(fs::exists(juego / "samp.exe")) << "unlisted, not exempt: deleted";
    EXPECT_EQ(descargas(), (std::vector<std::string>{
                               "/updates/MODELS/nuevo.txd",
                               "/updates/Modloader/Nuevos%20Coches/Coche%20R%C3%A1pido.txd",
                               "/updates/models/gta3.img"}))
        << "each once, key percent-encoded with its case kept";
}

// The entries are found and hashed ahead of the downloads; a download still changes what every
// later entry finds, as if each were examined only after the one before it: the folder it creates
// takes the next file written in another case, and a file that two rows name is downloaded once
// when the first download already gave it the digest the second expects.
TEST_F(Reparacion, LoQueCambiaUnaDescargaLoVenLasEntradasSiguientes) {
    publicar("Carpeta Nueva/a.txd", "a");
    for (int k = 0; k < 20; ++k) {
        publicar("data/relleno" + std::to_string(k) + ".dat", "relleno");
        escribir("data/relleno" + std::to_string(k) + ".dat", "relleno");
    }
    publicar("CARPETA NUEVA/b.txd", "b");
    publicar("doble/x.dat", "bueno");
    escribir("doble/x.dat", "viejo");
    listar("DOBLE/X.DAT", "bueno");  // the same file on Windows; no download is served for it

    const json r = reparar();

    EXPECT_EQ(r, json({{"success", true}, {"message", resumen(3, 0)}}));
    EXPECT_EQ(leer_archivo(juego / "Carpeta Nueva/b.txd"), "b") << "into the folder the first download made";
    if (pruebas::distingue_mayusculas()) {
        EXPECT_FALSE(fs::exists(juego / "CARPETA NUEVA"));
    }
    EXPECT_EQ(leer_archivo(juego / "doble/x.dat"), "bueno");
    EXPECT_EQ(descargas(), (std::vector<std::string>{"/updates/CARPETA%20NUEVA/b.txd", "/updates/Carpeta%20Nueva/a.txd",
                                                     "/updates/doble/x.dat"}));
}

// Many downloads at once behind the in-order loop: what the page, the counters and the support log
// see is what one download at a time gave, whichever file arrives first.
TEST_F(Reparacion, ConMuchasDescargasALaVezTodoSeCuentaEnElOrdenDelMapa) {
    pruebas::RegistroActivo registro(tmp / "logs");
    std::vector<std::string> claves = {"gta_sa.exe"};
    for (int k = 0; k < 60; ++k) {
        char nombre[32];
        std::snprintf(nombre, sizeof nombre, "models/pieza%02d.dff", k);
        claves.push_back(nombre);
        publicar(nombre, std::string(2000 + 37 * k, static_cast<char>('a' + k % 26)));
        if (k % 3 == 0) escribir(nombre, "cambiado");  // the rest are missing
    }
    // The first file's answer is held until the last file is asked for: the files after it are
    // fetched while it waits, and it is resumed once let go.
    web->inyectar_falla("/updates/models/pieza00.dff", {.estancar_tras_bytes = 500, .veces = 1});
    // Written on the service's thread: the socket orders it before the repair's end, which the
    // sanitizer cannot see, hence the lock.
    std::mutex mutex_visto;
    std::optional<std::string> primero_al_pedir_el_ultimo;
    web->inyectar_falla("/updates/models/pieza59.dff", {.al_servir =
                                                            [&] {
                                                                const std::lock_guard b(mutex_visto);
                                                                primero_al_pedir_el_ultimo = leer_archivo(juego / "models/pieza00.dff");
                                                                web->liberar_estancadas();
                                                            },
                                                        .veces = 1});

    const json r = reparar();

    EXPECT_EQ(r, json({{"success", true}, {"message", resumen(60, 0)}}));
    std::vector<LlamadaUI> esperadas;
    for (std::size_t i = 1; i <= claves.size(); ++i)
        esperadas.push_back(llamada(anticheat::porcentaje_progreso(i, claves.size()), "Reparando: " + claves[i - 1],
                                    static_cast<int>(i), static_cast<int>(claves.size())));
    esperadas.push_back(llamada(95, "Limpiando archivos no autorizados...", 1, 1));
    EXPECT_EQ(progreso(), esperadas);
    std::vector<std::string> restaurados;
    for (const auto& l : pruebas::lineas_sin_hora(tmp / "logs"))
        if (l.find("Restaurado") != std::string::npos) restaurados.push_back(l);
    ASSERT_EQ(restaurados.size(), 60u);
    for (int k = 0; k < 60; ++k)
        EXPECT_EQ(restaurados[k], "[REPARACI\xC3\x93N] Restaurado \"" + claves[k + 1] + "\" (" + std::to_string(2000 + 37 * k) + " bytes)");
    {
        const std::lock_guard b(mutex_visto);
        EXPECT_EQ(primero_al_pedir_el_ultimo, "cambiado") << "the first download was still under way";
    }
    EXPECT_TRUE(leer_archivo(juego / "models/pieza00.dff") == std::string(2000, 'a'));
    EXPECT_EQ(web->peticiones_a("/updates/models/pieza00.dff").size(), 2u) << "resumed after it was let go";

    // The bytes on the page: only while downloading, at most four times a second, the last with
    // everything in; the progress call of 95 comes after it.
    std::uint64_t total = 0;
    for (int k = 0; k < 60; ++k) total += 2000 + 37 * k;
    const auto scripts = ventana.scripts();
    std::size_t ultimo_bytes = 0, limpieza = 0;
    for (std::size_t k = 0; k < scripts.size(); ++k) {
        if (scripts[k].find("actualizarDescarga(") != std::string::npos) ultimo_bytes = k;
        if (scripts[k].find("Limpiando archivos") != std::string::npos) limpieza = k;
    }
    EXPECT_LT(ultimo_bytes, limpieza);
    const auto bytes = ventana.llamadas_a("actualizarDescarga");
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes.back().argumentos[0], total);
    EXPECT_EQ(bytes.back().argumentos[1], total);
    EXPECT_EQ(bytes.back().argumentos[4], "");
}

// Two rows that name one file on Windows: the second is judged only once the first download has
// put its file in place, and then downloaded into it as well.
TEST_F(Reparacion, LasClavesGemelasNoSeDescarganALaVez) {
    publicar("gemelo/x.dat", "primero");
    publicar("GEMELO/X.DAT", "segundo");
    escribir("gemelo/x.dat", "viejo");
    std::mutex mutex_visto;  // written on the service's thread
    std::optional<std::string> visto_al_pedir_el_segundo;
    web->inyectar_falla("/updates/GEMELO/X.DAT", {.al_servir =
                                                      [&] {
                                                          const std::lock_guard b(mutex_visto);
                                                          visto_al_pedir_el_segundo = leer_archivo(juego / "gemelo/x.dat");
                                                      },
                                                  .veces = 1});

    EXPECT_EQ(reparar(), json({{"success", true}, {"message", resumen(2, 0)}}));
    const std::lock_guard b(mutex_visto);
    EXPECT_EQ(visto_al_pedir_el_segundo, "primero") << "the first download had ended";
    EXPECT_EQ(leer_archivo(juego / "gemelo/x.dat"), "segundo") << "the later row, last";
    if (pruebas::distingue_mayusculas()) {
        EXPECT_FALSE(fs::exists(juego / "GEMELO"));
    }
}

// The pool looks at the entries ahead of the loop; a twin it looked at before the first file's
// download ended is looked at again, even when that download was already taken back.
TEST_F(Reparacion, UnGemeloSeExaminaDeNuevoTrasLaDescargaDeSuPrimero) {
    publicar("doble/x.dat", "bueno");
    escribir("doble/x.dat", "viejo");
    // A slow pair in between holds the loop until the first download is long over.
    publicar("otro/y.dat", std::string(3000, 'y'));
    escribir("otro/y.dat", "viejo");
    web->inyectar_falla("/updates/otro/y.dat", {.goteo = std::chrono::milliseconds(10), .trozo_goteo = 200});
    listar("OTRO/Y.DAT", std::string(3000, 'y'));
    listar("DOBLE/X.DAT", "bueno");  // not served: a second download would fail

    EXPECT_EQ(reparar(), json({{"success", true}, {"message", resumen(2, 0)}}));
    EXPECT_EQ(descargas(), (std::vector<std::string>{"/updates/doble/x.dat", "/updates/otro/y.dat"}));
}

TEST_F(Reparacion, CerrarLaVentanaDetieneLasDescargasDeLaReparacion) {
    opciones.limite_estancamiento_descarga = std::chrono::milliseconds(60000);
    publicar("models/gta3.img", std::string(100000, 'g'));
    web->inyectar_falla("/updates/*", {.estancar_tras_bytes = 1000});
    LauncherAPI& launcher = api();  // made here, before its thread shares it
    auto resultado = std::async(std::launch::async, [&] { return reparar(); });
    ASSERT_TRUE(web->esperar_peticiones(2));  // the whitelist, then the download
    launcher.cerrando = true;
    ASSERT_EQ(resultado.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "far below the stall bound";
    EXPECT_EQ(resultado.get()["success"], true);
    web->liberar_estancadas();
    EXPECT_FALSE(fs::exists(juego / "models/gta3.img"));
    std::vector<std::string> en_models;
    for (const auto& e : fs::directory_iterator(juego / "models")) en_models.push_back(e.path().filename().string());
    EXPECT_TRUE(en_models.empty()) << "no temporary file left behind";
}

// A file that could not be fetched once its attempts are spent counts apart from one that another
// program holds; a passing fault is retried and the file restored.
TEST_F(Reparacion, UnaDescargaFallidaSeCuentaPorSuCausaYDejaElArchivoAnterior) {
    struct Caso {
        const char* que;
        referencia::Falla falla;  // on every download; no estado/cuerpo: the file is absent (404)
        bool servido;
        std::size_t peticiones;
        bool restaurado;
    };
    const Caso casos[] = {
        {"refused with 404: never retried", {}, false, 1, false},
        {"refused with 403: never retried", {.estado = 403, .cuerpo = "no"}, true, 1, false},
        {"500 every time: attempts spent", {.estado = 500, .cuerpo = "error"}, true, 5, false},
        {"stalled before the status line every time", {.estancar = true}, true, 5, false},
        // Without ranges every attempt starts over and never gets further: no attempt counts as
        // progress.
        {"stalled after a few bytes every time, ranges ignored", {.estancar_tras_bytes = 4, .ignorar_rangos = true}, true, 5, false},
        {"cut off after a few bytes every time, ranges ignored", {.cortar_tras_bytes = 4, .ignorar_rangos = true}, true, 5, false},
        // Each attempt brings four more bytes, resumed where the last stopped: the 15 bytes arrive.
        {"cut off after a few bytes every time, resumed", {.cortar_tras_bytes = 4}, true, 4, true},
        {"503 twice, then served", {.estado = 503, .cuerpo = "ocupado", .veces = 2}, true, 3, true},
        {"cut off once, then served", {.cortar_tras_bytes = 4, .veces = 1}, true, 2, true},
    };
    opciones.limite_estancamiento_descarga = std::chrono::milliseconds(300);
    for (const auto& c : casos) {
        SCOPED_TRACE(c.que);
        filas = json::array();
        web->quitar_fallas();
        web->olvidar_peticiones();
        publicar("gta_sa.exe", "exe del juego");
        if (c.servido)
            publicar("data/vehicles.ide", "nuevo contenido");
        else
            listar("data/vehicles.ide", "nuevo contenido");
        if (c.falla.estado || c.falla.estancar || c.falla.estancar_tras_bytes || c.falla.cortar_tras_bytes)
            web->inyectar_falla("/updates/data/*", c.falla);
        escribir("data/vehicles.ide", "contenido viejo");

        const json r = reparar();
        web->liberar_estancadas();

        EXPECT_EQ(r, json({{"success", true},
                           {"message", c.restaurado ? resumen(1, 0) : reparacion::mensaje_resumen(0, 0, 0, 0, 1)}}));
        EXPECT_EQ(leer_archivo(juego / "data/vehicles.ide"), c.restaurado ? "nuevo contenido" : "contenido viejo");
        EXPECT_EQ(descargas().size(), c.peticiones) << "attempts: the failure counts once, when they are spent";
        std::vector<std::string> en_data;
        for (const auto& e : fs::directory_iterator(juego / "data"))
            en_data.push_back(e.path().filename().string());
        EXPECT_EQ(en_data, std::vector<std::string>{"vehicles.ide"})
            << "no temporary file left behind";
    }

    // What stands in the file's place cannot be replaced (here a folder; on Windows also a file the
    // game holds open): that is the other line.
    SCOPED_TRACE("in use");
    web->quitar_fallas();
    fs::remove(juego / "data/vehicles.ide");
    fs::create_directories(juego / "data/vehicles.ide");
    EXPECT_EQ(reparar(), json({{"success", true}, {"message", resumen(0, 0, 1)}}));
    EXPECT_TRUE(fs::is_directory(juego / "data/vehicles.ide"));

    EXPECT_EQ(resumen(0, 0, 1), TRES_LINEAS +
                                    "0\n\xF0\x9F\xA7\xB9 Archivos ilegales/basura eliminados: 0\n"
                                    "\xE2\x9A\xA0\xEF\xB8\x8F Omitidos por estar en uso: 1");
    EXPECT_EQ(reparacion::mensaje_resumen(0, 0, 0, 0, 2), TRES_LINEAS +
                                                              "0\n\xF0\x9F\xA7\xB9 Archivos ilegales/basura eliminados: 0\n"
                                                              "\xE2\x9A\xA0\xEF\xB8\x8F No se pudieron descargar: 2");
}

TEST_F(Reparacion, UnaDescargaQueNoCoincideConSuDigestNoSeColocaNiSeCuentaComoRestaurada) {
    // A stale mirror: the row lists one content, the service serves another.
    const auto servir_otro = [&](const std::string& clave, const std::string& listado, const std::string& servido) {
        listar(clave, listado);
        web->poner_archivo_actualizacion(clave, servido);
    };
    servir_otro("data/faltante.ide", "el bueno", "de otro espejo");  // missing locally
    servir_otro("data/cambiado.ide", "el bueno", "de otro espejo");  // modified locally
    publicar("data/correcto.ide", "correcto");                       // missing, served right
    listar("data/sin_servir.ide", "nadie lo tiene");                 // 404: a failed download
    // Over the hashing limit the scan never checks a digest, so neither does the repair.
    const std::string grande(anticheat::LIMITE_HASH + 1, 'g');
    servir_otro("models/gta3.img", "otra cosa", grande);
    escribir("data/cambiado.ide", "modificado por el jugador");

    const json r = reparar();

    EXPECT_EQ(r, json({{"success", true}, {"message", reparacion::mensaje_resumen(2, 0, 0, 2, 1)}}));
    EXPECT_FALSE(fs::exists(juego / "data/faltante.ide"));
    EXPECT_EQ(leer_archivo(juego / "data/cambiado.ide"), "modificado por el jugador") << "the old file stays";
    EXPECT_EQ(leer_archivo(juego / "data/correcto.ide"), "correcto");
    EXPECT_TRUE(leer_archivo(juego / "models/gta3.img") == grande);
    std::vector<std::string> en_data;
    for (const auto& e : fs::directory_iterator(juego / "data")) en_data.push_back(e.path().filename().string());
    std::sort(en_data.begin(), en_data.end());
    EXPECT_EQ(en_data, (std::vector<std::string>{"cambiado.ide", "correcto.ide"})) << "no temporary file left behind";
    EXPECT_EQ(descargas().size(), 5u) << "every differing entry was fetched once";

    // The extra line comes last, only when there were such downloads; the two kinds of failure
    // before it, each on its own line.
    EXPECT_EQ(reparacion::mensaje_resumen(2, 0, 1, 2, 3),
              TRES_LINEAS +
                  "2\n\xF0\x9F\xA7\xB9 Archivos ilegales/basura eliminados: 0\n"
                  "\xE2\x9A\xA0\xEF\xB8\x8F Omitidos por estar en uso: 1\n"
                  "\xE2\x9A\xA0\xEF\xB8\x8F No se pudieron descargar: 3\n"
                  "\xE2\x9D\x8C Descargas que no coinciden con la whitelist: 2");
    EXPECT_EQ(reparacion::mensaje_resumen(1, 3, 0, 1),
              TRES_LINEAS +
                  "1\n\xF0\x9F\xA7\xB9 Archivos ilegales/basura eliminados: 3\n"
                  "\xE2\x9D\x8C Descargas que no coinciden con la whitelist: 1");
    EXPECT_EQ(reparacion::mensaje_resumen(1, 3, 0, 0), reparacion::mensaje_resumen(1, 3, 0));
    EXPECT_EQ(reparacion::mensaje_resumen(1, 3, 0).find("\xE2\x9D\x8C"), std::string::npos);
}

TEST_F(Reparacion, LasClavesQueSalenDeLaCarpetaNoSeTocan) {
    // Keeps a known content outside the game folder, so that a write through any of the keys below
    // would be noticed.
    const fs::path fuera = tmp.escribir("fuera/secreto.txt", "no tocar");
    std::vector<std::string> claves = {
        "../fuera/secreto.txt",
        "..\\fuera\\nuevo.txt",  // the map turns "\\" into "/"
        "data/../../fuera/secreto.txt",
        texto_de_ruta(fuera),  // absolute
        "C:/fuera/secreto.txt",
        "C:fuera.txt",
    };
    const bool enlaces = pruebas::hay_enlaces_simbolicos();
    if (enlaces) {
        // The key escape/secreto.txt looks harmless as text; only resolving this link shows that
        // it leads out of the folder.
        pruebas::crear_enlace_carpeta(tmp / "fuera", juego / "escape");
        claves.push_back("escape/secreto.txt");  // through a link that leaves the folder
        claves.push_back("escape/nuevo.txt");
    }
    // The service really has content for these keys, so following one would succeed and leave a
    // trace. A failed download cannot be what protects the outside file.
    for (const auto& clave : claves) publicar(clave, "contenido del servicio");
    // A listed file that is a link to a file outside: replaced by the download, never written
    // through. (Without links it is just a missing file.)
    fs::create_directories(juego / "data");
    if (enlaces) pruebas::crear_enlace(fuera, juego / "data/enlazado.ide");
    publicar("data/enlazado.ide", "descargado");

    const json r = reparar();

    // Refused keys count neither as restored nor as failed; they leave no mark in the summary.
    EXPECT_EQ(r, json({{"success", true}, {"message", resumen(1, 0)}}))
        << "only the link was restored";
    // The three extra calls are for gta_sa.exe, data/enlazado.ide and the final cleaning. With
    // links available that makes 8 + 3 = 11 calls, without them 6 + 3 = 9.
    EXPECT_EQ(progreso().size(), claves.size() + 3) << "every entry still reports its progress";
    EXPECT_EQ(descargas(), std::vector<std::string>{"/updates/data/enlazado.ide"});
    // The path must now be a regular file. Writing through the link would have left it a link and
    // changed the file outside.
    EXPECT_FALSE(fs::is_symlink(juego / "data/enlazado.ide"));
    EXPECT_EQ(leer_archivo(juego / "data/enlazado.ide"), "descargado");
    EXPECT_EQ(leer_archivo(fuera), "no tocar");
    // fuera began with one file and must still hold one, which also rules out a new nuevo.txt
    // reached through .. or through the link.
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp / "fuera"), fs::directory_iterator()), 1)
        << "nothing written outside";
    EXPECT_FALSE(fs::exists(tmp / "fuera.txt"));
    if (enlaces) {
        EXPECT_TRUE(fs::is_symlink(juego / "escape")) << "a link to a folder is not walked and not deleted";
    }
}

TEST_F(Reparacion, LimpiezaBorraTodoLoQueNoEsExentoNiListado) {
    // Many of these differ from an entry in the next list by one detail: models/pcbtns.txd stays
    // but otra/pcbtns.txd goes, and under modloader/cars the .DFF stays while plugin.asi goes.
    // Mixed case shows that exemptions ignore letter case.
    const std::vector<std::string> exentos = {
        "gta_sa.set",
        "Opciones/GTA.SET",
        "registro.log",
        ".log",
        "cfg/juego.cfg",
        "crash.DMP",
        "gtaweap3.ttf",
        "fuentes/SAMPAUX3.ttf",
        "modloader.asi",
        "otra/modloader.asi",
        "models/pcbtns.txd",
        "modloader/cars/infernus.DFF",
        "modloader/x/y/foto.png",
        "modloader/sonido.wav",
        "data/carcols.dat",
        "data/carmods.dat",
        "otra/handling.cfg",
        "otra/vehicles.ide",
        "audio/SFX/GENRL",
        "audio/streams/radio",
        "banco/sonidos.sfx",
    };
    const std::vector<std::string> basura = {
        "gta_sa.exe",      "samp.exe",         "leeme.txt",     "foto.png",
        "d3d9.dll",        "cleo/Script.CS",   "data/gta.dat",  "modloader/cars/plugin.asi",
        "otra/pcbtns.txd", "models/coche.dff", "sin_extension", "vacia/profunda/basura.bin",
        ".oculto",
    };
    for (const auto& f : exentos) escribir(f, "x");
    for (const auto& f : basura) escribir(f, "x");
    // The old row for gta_sa.exe stays with the service until publicar sends the new list. The
    // executable remains on disk, which is enough for the folder to be accepted, and is then
    // deleted as unlisted.
    filas = json::array();  // not even the game's executables are listed
    publicar("Data/Mapa.IDE", "mapa");
    // Same bytes as the row Data/Mapa.IDE, so the file must be matched, kept and not downloaded,
    // which keeps the restored count at 0.
    escribir("data/mapa.ide", "mapa");  // the listed file, in another letter case
    escribir(std::string(anticheat::ARCHIVO_SENUELO), "contenido viejo");
    // A link to a file outside: judged by its own name and deleted as a link.
    const fs::path fuera = tmp.escribir("fuera/importante.txt", "fuera");
    const bool enlaces = pruebas::hay_enlaces_simbolicos();
    if (enlaces) {
        pruebas::crear_enlace(fuera, juego / "enlace.txt");
        pruebas::crear_enlace(fuera, juego / "registro_enlace.log");  // exempt by name: stays
    }

    pruebas::ConsolaCapturada consola;
    const json r = reparar();

    // The list holds 13 files, so 13 are deleted, or 14 where links exist, since enlace.txt counts
    // as one. Rewriting the file named by ARCHIVO_SENUELO adds to neither number.
    EXPECT_EQ(r, json({{"success", true}, {"message", resumen(0, basura.size() + (enlaces ? 1 : 0))}}));
    for (const auto& f : exentos) EXPECT_TRUE(fs::exists(juego / f)) << f;
    for (const auto& f : basura) EXPECT_FALSE(fs::exists(juego / f)) << f;
    EXPECT_EQ(leer_archivo(juego / "data/mapa.ide"), "mapa")
        << "a case-only match is the listed file";
    if (pruebas::distingue_mayusculas()) {
        EXPECT_FALSE(fs::exists(juego / "Data")) << "found as Windows would, not downloaded a second time";
    }
    EXPECT_TRUE(fs::is_directory(juego / "vacia/profunda")) << "folders stay, also when emptied";
    if (enlaces) {
        // symlink_status looks at the link itself. A plain exists would follow it and also answer
        // false for a link left behind with its target gone.
        EXPECT_FALSE(fs::exists(fs::symlink_status(juego / "enlace.txt")));
        EXPECT_TRUE(fs::is_symlink(juego / "registro_enlace.log"));
    }
    EXPECT_EQ(leer_archivo(fuera), "fuera") << "the link's target is never touched";
    EXPECT_EQ(leer_archivo(juego / anticheat::ARCHIVO_SENUELO), anticheat::TEXTO_SENUELO);
    EXPECT_TRUE(consola.lineas().empty()) << "the repair prints nothing";
}

TEST_F(Reparacion, SinCarpetaUtilizableOSinWhitelistNoHaceNada) {
    const std::string sin_carpeta =
        "Error: Por favor selecciona o verifica la ruta de la carpeta de GTA primero.";
    const std::string sin_whitelist = "Error al conectar con la base de datos de archivos.";
    escribir("basura.txt", "x");

    EXPECT_EQ(api().reparar_carpeta_gta(""), json({{"success", false}, {"message", sin_carpeta}}));
    EXPECT_EQ(api().reparar_carpeta_gta(texto_de_ruta(tmp / "no existe")),
              json({{"success", false}, {"message", sin_carpeta}}));
    // Refused paths are not stored: the folder setting is still empty after both attempts.
    EXPECT_EQ(api().gta_folder_path.leer(), "");

    // A folder that holds neither game executable is no game folder: never walked for deletion.
    const fs::path otra = tmp / "Documentos";
    tmp.escribir("Documentos/tesis.docx", "x");
    // tesis.docx is neither listed nor exempt, so accepting this folder would lead to its
    // deletion.
    EXPECT_EQ(api().reparar_carpeta_gta(texto_de_ruta(otra)),
              json({{"success", false}, {"message", sin_carpeta}}));
    EXPECT_TRUE(fs::exists(otra / "tesis.docx"));

    struct Caso {
        const char* que;
        json respuesta;
        std::optional<std::string> mensaje;  // nullopt: a description of the failure
    };
    // Two kinds of bad answer: a refusal or missing, empty or false data gives the fixed
    // connection message, while data of the wrong shape gives some non-empty description whose
    // wording is left open.
    const Caso casos[] = {
        {"rejected", {{"success", false}, {"message", "no"}}, sin_whitelist},
        {"no data", {{"success", true}}, sin_whitelist},
        {"empty data", {{"success", true}, {"data", json::array()}}, sin_whitelist},
        {"false data", {{"success", true}, {"data", false}}, sin_whitelist},
        {"row without file_hash",
         {{"success", true}, {"data", {{{"file_name", "a.txt"}}}}},
         std::nullopt},
        {"data not a list", {{"success", true}, {"data", "texto"}}, std::nullopt},
    };
    pruebas::ConsolaCapturada consola;
    for (const auto& c : casos) {
        // Replaces the whole response, including the row that SetUp published.
        web->establecer_respuesta_whitelist(c.respuesta);
        const json r = reparar();
        EXPECT_EQ(r["success"], false) << c.que;
        if (c.mensaje)
            EXPECT_EQ(r["message"], *c.mensaje) << c.que;
        else
            EXPECT_FALSE(r["message"].get<std::string>().empty()) << c.que;
    }
    // The service's own reason, "no" in the first case, has to reach the console, although the
    // returned message stays generic.
    EXPECT_TRUE(consola.contiene("[ERROR API] El servidor web rechaz\xC3\xB3 la whitelist: no"));
    // Not one progress call over all six cases: the whitelist is settled before work on the
    // entries starts.
    EXPECT_TRUE(progreso().empty());
    // An unusable whitelist must stop the repair before the cleaning. Taken as an empty list, it
    // would mark this file, and the game's executable, for deletion.
    EXPECT_TRUE(fs::exists(juego / "basura.txt"));
    EXPECT_FALSE(fs::exists(juego / anticheat::ARCHIVO_SENUELO));
    // The folder was adopted and saved even though every repair failed.
    EXPECT_EQ(api().gta_folder_path.leer(), texto_de_ruta(juego));
    // CONFIG_FILE is read by its relative name, which works because SetUp made the temporary
    // folder the working directory.
    EXPECT_NE(leer_archivo(CONFIG_FILE).find("GTA San Andreas"), std::string::npos);
}

}  // namespace
}  // namespace zenth
