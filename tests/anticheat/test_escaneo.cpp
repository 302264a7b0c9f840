// The pre-launch scan end to end: a real game folder in a temp directory, the reference community
// service over HTTPS, and a recording window that sees every page call.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>

#include <sys/stat.h>

#include "launcher/anticheat/politica.h"
#include "launcher/constantes.h"
#include "launcher/api/launcher_api.h"
#include "launcher/base/texto.h"
#include "tests/support/carpeta_temporal.h"
#include "tests/support/consola_capturada.h"
#include "tests/support/servicio_prueba.h"
#include "tests/support/sin_privilegios.h"
#include "tests/support/ventana_grabadora.h"

namespace zenth {
namespace pruebas {
// Readable failures: the call as the page would receive it.
static void PrintTo(const LlamadaUI& l, std::ostream* os) { *os << l.funcion << l.argumentos.dump(); }
}  // namespace pruebas
namespace {

namespace fs = std::filesystem;
using pruebas::LlamadaUI;

// SetUp gives this text to the service, so the cases expecting it prove that the page receives the
// service's own words. The four texts below are the launcher's wording and must match it to the
// letter.
constexpr const char* NO_REGISTRADO = "No figuras en la comunidad.";
const std::string RED = "No se pudo conectar con el servidor de seguridad.";
const std::string FALTAN = "Faltan archivos esenciales o de seguridad en el directorio de juego.";
const std::string MODIFICADOS = "Se han detectado modificaciones no autorizadas en los archivos del juego.";
const std::string COMPLEMENTOS = "Se detectaron complementos no autorizados en la carpeta.";

LlamadaUI baneo(const std::string& titulo, const std::string& mensaje) {
    return {"mostrarArchivoBaneado", json::array({titulo, "", mensaje})};
}
// i counts entries from 1, and the third argument stays 0. progreso(71, "models/b.txd", 5, 7)
// stands for the call made at entry five of seven.
LlamadaUI progreso(int porcentaje, const std::string& clave, int i, int total) {
    return {"actualizarProgreso", json::array({porcentaje, "Verificando: " + clave, 0, i, total})};
}
const LlamadaUI EXITO{"mostrarResultadosExitosos", json::array()};

// Remembers escaneo_exitoso as it was when the page was told of success.
class VentanaEscaneo : public pruebas::VentanaGrabadora {
public:
    // Atomic because a scan runs on its own thread while the test thread sets and reads these
    // fields. It is null until SetUp has built the API, which itself needs the window first.
    std::atomic<LauncherAPI*> api{nullptr};
    // -1: success never reached the page; 0: it did with the flag still down; 1: the flag was
    // already up.
    std::atomic<int> bandera_al_exito{-1};
    // Tests the start of the script, then reads the flag before handing the call on, so the value
    // is the one in force when the page is told and not a later one.
    void evaluar_script(const std::string& script, AlTerminar al_terminar) override {
        if (script.rfind("mostrarResultadosExitosos(", 0) == 0 && api.load() != nullptr) {
            bandera_al_exito = api.load()->escaneo_exitoso ? 1 : 0;
        }
        VentanaGrabadora::evaluar_script(script, std::move(al_terminar));
    }
};

class Escaneo : public ::testing::Test {
public:
    // The working directory must change before LauncherAPI is built, because CONFIG_FILE is a
    // relative path; otherwise the settings would land wherever the tests were started.
    void SetUp() override {
        anterior_ = fs::current_path();
        fs::current_path(base_.ruta());  // the settings file lands here
        web_->registrar_jugador("Ana");
        web_->establecer_mensajes_verificacion("Bienvenida", NO_REGISTRADO);
        auto opciones = web_.opciones();
        opciones.pausa_por_entrada_escaneo = std::chrono::milliseconds(0);
        api_ = std::make_unique<LauncherAPI>(&ventana_, opciones);
        ventana_.api = api_.get();
    }
    void TearDown() override {
        // The order counts: a scan held by a stalled answer can end after the release, api_ may go
        // away once no scan uses it, and the old directory comes back before base_ is deleted with
        // the fixture.
        web_->liberar_estancadas();
        EXPECT_TRUE(pruebas::esperar_hasta([&] { return api_->escaneos_en_curso() == 0; }));
        api_.reset();
        fs::current_path(anterior_);
    }

    // A file of the game folder and its whitelist row (the row may name it in another case and
    // with backslashes). Rows are served in the order they are added.
    void archivo(const std::string& en_disco, const std::string& contenido, std::string en_fila = {}) {
        const auto ruta = juego_.escribir(ruta_utf8(en_disco), contenido);
        // The digest is taken from the file just written, so the row is right by construction;
        // tests that want a failure change the disk or the rows afterwards. Without en_fila the
        // row uses the name on disk.
        fila(en_fila.empty() ? en_disco : en_fila, *anticheat::calcular_hash_sha256(ruta));
    }
    void fila(const std::string& nombre, const std::string& digest) {
        // filas_ is the test's copy of the whitelist, and the service gets the whole list again
        // after each row. Code that resets filas_ must therefore add a row or call
        // establecer_whitelist before the change is served.
        filas_.push_back({{"file_name", nombre}, {"file_hash", digest}});
        web_->establecer_whitelist(filas_);
    }
    // n whitelisted files "f001.txt"...; returns their keys.
    std::vector<std::string> archivos(int n) {
        std::vector<std::string> claves;
        for (int k = 1; k <= n; ++k) {
            char nombre[32];
            std::snprintf(nombre, sizeof nombre, "f%03d.txt", k);
            archivo(nombre, "contenido " + std::to_string(k));
            claves.push_back(nombre);
        }
        return claves;
    }

    // Returns when no scan is running, so the calls and console lines can be read without a race.
    // The ASSERT lines leave just this helper: after a failure here the calling test goes on.
    void escanear(const std::string& ruta, const std::string& nombre = "Ana") {
        ASSERT_TRUE(api_->iniciar_escaneo_gta(ruta, nombre));
        ASSERT_TRUE(pruebas::esperar_hasta([&] { return api_->escaneos_en_curso() == 0; }));
    }
    void escanear() { escanear(carpeta()); }
    std::string carpeta() const { return texto_de_ruta(juego_.ruta()); }

    std::vector<std::string> lineas_de_fallo() const {
        std::vector<std::string> r;
        for (const auto& l : consola_.lineas()) {
            if (l.rfind("[ERROR EN HILO DE ESCANEO] ", 0) == 0) r.push_back(l);
        }
        return r;
    }

    // Members are destroyed in reverse order, so api_ goes before ventana_, whose address it was
    // given, and before the service and folders it works with. Keep api_ after them.
    pruebas::ConsolaCapturada consola_;
    pruebas::ServicioPrueba web_;
    pruebas::CarpetaTemporal base_;
    pruebas::CarpetaTemporal juego_;
    VentanaEscaneo ventana_;
    std::unique_ptr<LauncherAPI> api_;
    json filas_ = json::array();

private:
    fs::path anterior_;
};

// The folder of the outcome table: seven whitelisted files, named in the rows in other cases and
// with backslashes as the service may write them.
class ResultadosDelEscaneo : public Escaneo {
public:
    // The order of the rows matters to the table: models/b.txd is fifth, text/american.gxt sixth
    // and samp.dll seventh, which decides how many progress calls precede each failure.
    void SetUp() override {
        Escaneo::SetUp();
        archivo("gta_sa.exe", "exe");
        archivo("samp.exe", "samp");
        archivo("Data/GTA.dat", "datos", "data\\GTA.DAT");
        archivo("models/a.txd", "a");
        archivo("models/b.txd", "b", "MODELS/B.TXD");
        archivo("text/american.gxt", "texto");
        archivo("samp.dll", "dll");
    }
    // Calls come at the fifth entry and at the last: 5 of 7 is 71.4 percent, cut to 71. The keys
    // appear in lower case with forward slashes, though the row says MODELS/B.TXD.
    const std::vector<LlamadaUI> todo_el_progreso{progreso(71, "models/b.txd", 5, 7), progreso(100, "samp.dll", 7, 7)};
};

TEST_F(ResultadosDelEscaneo, UnaFilaPorResultado) {
    struct Caso {
        const char* nombre;
        std::function<void(ResultadosDelEscaneo&)> preparar;
        std::function<std::vector<LlamadaUI>(ResultadosDelEscaneo&)> llamadas;
        bool exitoso;
        std::string linea_consola;  // a prefix of one console line the outcome prints; empty: none
    };
    const auto ninguna = [](ResultadosDelEscaneo&) { return std::vector<LlamadaUI>{}; };
    const auto nada = [](ResultadosDelEscaneo&) {};
    const Caso casos[] = {
        {"todo en orden", nada,
         [](ResultadosDelEscaneo& t) {
             auto v = t.todo_el_progreso;
             v.push_back(EXITO);
             return v;
         },
         true, ""},
        {"no registrado al empezar", [](ResultadosDelEscaneo& t) { t.web_->quitar_jugador("Ana"); },
         [](ResultadosDelEscaneo&) { return std::vector<LlamadaUI>{{"mostrarMensajeNoRegistrado", {NO_REGISTRADO}}}; },
         false, ""},
        {"whitelist vacía",
         [](ResultadosDelEscaneo& t) { t.web_->establecer_whitelist(json::array()); },
         [](ResultadosDelEscaneo&) { return std::vector<LlamadaUI>{baneo("Error de Red", RED)}; }, false, ""},
        {"whitelist rechazada",
         [](ResultadosDelEscaneo& t) {
             // A refusal looks to the page like a lost connection; the service's own reason goes
             // to the console line alone.
             t.web_->establecer_respuesta_whitelist({{"success", false}, {"message", "Mantenimiento"}});
         },
         [](ResultadosDelEscaneo&) { return std::vector<LlamadaUI>{baneo("Error de Red", RED)}; }, false,
         "[ERROR API] El servidor web rechazó la whitelist: Mantenimiento"},
        {"whitelist sin respuesta",
         [](ResultadosDelEscaneo& t) { t.web_->inyectar_falla("/api/whitelist.php", {.estado = 500}); },
         [](ResultadosDelEscaneo&) { return std::vector<LlamadaUI>{baneo("Error de Red", RED)}; }, false,
         "[ERROR DE RED] No se pudo conectar con la API de whitelist: "},
        {"whitelist inutilizable",
         [](ResultadosDelEscaneo& t) {
             // A number where a name belongs. One such row after seven good ones spoils the whole
             // list: not even the progress of the good rows reaches the page, and the scan ends
             // through its failure line.
             t.filas_.push_back({{"file_name", 5}, {"file_hash", "00"}});
             t.web_->establecer_whitelist(t.filas_);
         },
         ninguna, false, "[ERROR EN HILO DE ESCANEO] "},
        {"falta un archivo", [](ResultadosDelEscaneo& t) { fs::remove(t.juego_ / "text" / "american.gxt"); },
         [](ResultadosDelEscaneo& t) {
             // american.gxt is entry six, so the call at five has gone out and the one at seven is
             // never reached.
             return std::vector<LlamadaUI>{t.todo_el_progreso[0], baneo("Error de Integridad", FALTAN)};
         },
         false, ""},
        {"falta un archivo y hay un complemento",
         [](ResultadosDelEscaneo& t) {
             fs::remove(t.juego_ / "text" / "american.gxt");
             // An add-on is present as well, but the entries are judged before the folder is
             // searched for add-ons, so the missing file is what the page hears about.
             t.juego_.escribir("cleo/trampa.cs", "x");
         },
         [](ResultadosDelEscaneo& t) {
             return std::vector<LlamadaUI>{t.todo_el_progreso[0], baneo("Error de Integridad", FALTAN)};
         },
         false, ""},
        {"archivo modificado", [](ResultadosDelEscaneo& t) { t.juego_.escribir("samp.exe", "otro"); },
         [](ResultadosDelEscaneo&) { return std::vector<LlamadaUI>{baneo("Error de Integridad", MODIFICADOS)}; },
         false, ""},
        {"archivo ilegible", [](ResultadosDelEscaneo& t) { fs::remove(t.juego_ / "samp.dll"); fs::create_directory(t.juego_ / "samp.dll"); },
         [](ResultadosDelEscaneo& t) {
             // The folder at samp.dll exists but yields no digest. It is the last entry, and its
             // 100 percent call goes out even though it fails.
             return std::vector<LlamadaUI>{t.todo_el_progreso[0], t.todo_el_progreso[1],
                                           baneo("Error de Integridad", MODIFICADOS)};
         },
         false, ""},
        {"complemento no autorizado", [](ResultadosDelEscaneo& t) { t.juego_.escribir("Cleo/Trampa.CS", "x"); },
         [](ResultadosDelEscaneo& t) {
             // Mixed-case Cleo/Trampa.CS is still recognised, and the add-on verdict comes after
             // the last entry, so the full progress comes first.
             auto v = t.todo_el_progreso;
             v.push_back(baneo("Modificación Detectada", COMPLEMENTOS));
             return v;
         },
         false, ""},
        {"no registrado al final",
         [](ResultadosDelEscaneo& t) {
             // Only the first verification is answered "registered".
             t.web_->quitar_jugador("Ana");
             // The verification is asked twice, at the start and after the checks. The injected
             // answer covers the first; the second reaches the service's real state, where Ana is
             // gone.
             t.web_->inyectar_falla("/api/verificar.php",
                                    {.cuerpo = R"({"success":true,"message":"ok"})", .veces = 1});
         },
         [](ResultadosDelEscaneo& t) {
             auto v = t.todo_el_progreso;
             v.push_back(baneo("Acceso Denegado", NO_REGISTRADO));
             return v;
         },
         false, ""},
        {"sin conexión al final",
         [](ResultadosDelEscaneo& t) {
             t.web_->inyectar_falla("/api/verificar.php", {.estado = 503});
             // Injected after the 503 yet expected to be used before it: the opening verification
             // gets this single ok, the closing one the 503. The full progress in the expected
             // calls depends on that order.
             t.web_->inyectar_falla("/api/verificar.php",
                                    {.cuerpo = R"({"success":true,"message":"ok"})", .veces = 1});
         },
         [](ResultadosDelEscaneo& t) {
             auto v = t.todo_el_progreso;
             v.push_back(baneo("Acceso Denegado", "Error de conexión con el servidor web del proyecto."));
             return v;
         },
         false, "[ERROR API] No se pudo conectar con el servidor web: "},
    };
    // Cases may alter filas_ as well as what is served, so the seven good rows are kept aside and
    // put back at the start of each round.
    const json filas_base = filas_;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        // Each case starts from the clean folder and an answering service.
        web_->quitar_fallas();
        web_->registrar_jugador("Ana");
        filas_ = filas_base;
        web_->establecer_whitelist(filas_);
        fs::remove_all(juego_ / "cleo");
        fs::remove_all(juego_ / "Cleo");
        juego_.escribir("text/american.gxt", "texto");
        juego_.escribir("samp.exe", "samp");
        // The unreadable case leaves a folder here, which has to go before a file can be written
        // under that name.
        fs::remove_all(juego_ / "samp.dll");
        juego_.escribir("samp.dll", "dll");
        ventana_.limpiar();
        ventana_.bandera_al_exito = -1;
        api_->escaneo_exitoso = !c.exitoso;  // the scan must put the flag right in any case
        const auto lineas_antes = consola_.lineas().size();

        c.preparar(*this);
        escanear();

        EXPECT_EQ(ventana_.llamadas(), c.llamadas(*this));
        EXPECT_EQ(api_->escaneo_exitoso.load(), c.exitoso);
        if (c.exitoso) {
            EXPECT_EQ(ventana_.bandera_al_exito.load(), 1);  // set before the page is told
        }
        const auto lineas = consola_.lineas();
        std::vector<std::string> nuevas(lineas.begin() + static_cast<long>(lineas_antes), lineas.end());
        // Without an expected line, the case must not print any [ERROR line at all; with one, a
        // matching prefix is enough, as the tail may carry details of the failure.
        if (c.linea_consola.empty()) {
            for (const auto& l : nuevas) EXPECT_EQ(l.rfind("[ERROR", 0), std::string::npos) << l;
        } else {
            EXPECT_TRUE(std::any_of(nuevas.begin(), nuevas.end(),
                                    [&](const std::string& l) { return l.rfind(c.linea_consola, 0) == 0; }))
                << c.linea_consola;
        }
    }
}

TEST_F(Escaneo, DescargaFallidaOValoresVaciosSonErrorDeRed) {
    archivos(2);
    const json respuestas[] = {
        {{"success", true}},                       // no data
        {{"success", true}, {"data", nullptr}},
        {{"success", true}, {"data", false}},
        {{"success", true}, {"data", 0}},
        {{"success", true}, {"data", ""}},
        {{"success", true}, {"data", json::object()}},
        {{"success", 0}, {"data", filas_}},        // success read as a truth value
    };
    for (const auto& r : respuestas) {
        SCOPED_TRACE(r.dump());
        ventana_.limpiar();
        web_->establecer_respuesta_whitelist(r);
        escanear();
        EXPECT_EQ(ventana_.llamadas(), std::vector<LlamadaUI>{baneo("Error de Red", RED)});
        EXPECT_FALSE(api_->escaneo_exitoso);
    }
    // A non-empty data that is no list is unusable: console line, no page call.
    ventana_.limpiar();
    // Here data is an object with one field, unlike the empty object above, which counts as no
    // data.
    web_->establecer_respuesta_whitelist({{"success", true}, {"data", {{"file_name", "a"}}}});
    escanear();
    EXPECT_TRUE(ventana_.llamadas().empty());
    // The count covers the whole test, so it also shows that the seven answers before printed no
    // such line.
    EXPECT_EQ(lineas_de_fallo().size(), 1u);
}

TEST_F(Escaneo, SinCarpetaNoHayLlamadaPeroLaVerificacionVaAntes) {
    archivos(1);
    struct Caso {
        const char* nombre;
        std::string ruta;
        std::string guardada;
        bool registrado;
        std::vector<LlamadaUI> llamadas;
    } casos[] = {
        {"sin ruta ni carpeta guardada", "", "", true, {}},
        {"ruta inexistente", texto_de_ruta(juego_ / "no_existe"), "", true, {}},
        {"guardada inexistente", "", texto_de_ruta(juego_ / "no_existe"), true, {}},
        {"no registrado y sin carpeta", "", "", false, {{"mostrarMensajeNoRegistrado", {NO_REGISTRADO}}}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        ventana_.limpiar();
        if (c.registrado) web_->registrar_jugador("Ana");
        else web_->quitar_jugador("Ana");
        // An empty path argument falls back to this stored folder, so both routes to a folder that
        // does not exist are covered.
        api_->gta_folder_path.escribir(c.guardada);
        escanear(c.ruta, "Ana");
        EXPECT_EQ(ventana_.llamadas(), c.llamadas);
        EXPECT_FALSE(api_->escaneo_exitoso);
        EXPECT_FALSE(fs::exists(juego_ / "zenth_token.bin"));
    }
    // A missing folder is an ordinary ending: the scan stops quietly instead of going through its
    // failure line.
    EXPECT_TRUE(lineas_de_fallo().empty());
}

TEST_F(Escaneo, AdoptaNombreYCarpeta) {
    archivos(1);
    pruebas::CarpetaTemporal otra;  // exists, holds neither gta_sa.exe nor samp.exe
    const auto guardado = [] { return json::parse(pruebas::leer_archivo(CONFIG_FILE)); };

    // An empty path: the folder already held is scanned. A name with spaces around it is trimmed.
    api_->gta_folder_path.escribir(carpeta());
    escanear("", "  Ana \t");
    EXPECT_EQ(api_->player_name.leer(), "Ana");
    EXPECT_EQ(guardado()["PlayerName"], "Ana");
    EXPECT_EQ(ventana_.llamadas().back(), EXITO);

    // A blank name keeps the stored one; an existing path is adopted as written, and saved.
    const std::string sin_normalizar = texto_de_ruta(otra.ruta()) + "/./";
    // f001.txt is not in this folder, so the scan itself cannot pass; name and path are adopted
    // all the same.
    escanear(sin_normalizar, "   ");
    EXPECT_EQ(api_->player_name.leer(), "Ana");
    EXPECT_EQ(api_->gta_folder_path.leer(), sin_normalizar);
    EXPECT_EQ(guardado()["GtaPath"], sin_normalizar);
    EXPECT_EQ(guardado()["PlayerName"], "Ana");
}

TEST_F(Escaneo, ProgresoParaListasPequenasYGrandes) {
    struct Caso {
        int entradas;
        std::vector<std::array<int, 2>> llamadas;  // (percentage, i)
    } casos[] = {
        {1, {{100, 1}}},
        {4, {{100, 4}}},
        {5, {{100, 5}}},
        {7, {{71, 5}, {100, 7}}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.entradas);
        fs::remove_all(juego_.ruta());
        fs::create_directory(juego_.ruta());
        filas_ = json::array();
        const auto claves = archivos(c.entradas);
        ventana_.limpiar();
        escanear();
        std::vector<LlamadaUI> esperadas;
        for (const auto& [porcentaje, i] : c.llamadas) {
            esperadas.push_back(progreso(porcentaje, claves[i - 1], i, c.entradas));
        }
        esperadas.push_back(EXITO);
        EXPECT_EQ(ventana_.llamadas(), esperadas);
    }

    fs::remove_all(juego_.ruta());
    fs::create_directory(juego_.ruta());
    filas_ = json::array();
    const auto claves = archivos(250);
    ventana_.limpiar();
    escanear();
    const auto llamadas = ventana_.llamadas_a("actualizarProgreso");
    ASSERT_EQ(llamadas.size(), 50u);
    // Index 28 is the 29th call, and with a call at every fifth entry that is entry 29 * 5 = 145.
    // It is exactly 58 percent, yet 57 is expected: in double arithmetic 145 / 250 * 100 comes to
    // 57.99999999999999 and is cut, not rounded. Computing 145 * 100 / 250 in integers would give
    // 58 and break this line.
    EXPECT_EQ(llamadas[28], progreso(57, claves[144], 145, 250));
    EXPECT_EQ(llamadas.back(), progreso(100, claves[249], 250, 250));
}

TEST_F(Escaneo, ElPrimeroEnLaWhitelistDecideEntreFaltanteYModificado) {
    juego_.escribir("modificado.dat", "otro contenido");
    struct Caso {
        std::vector<std::string> orden;
        std::string mensaje;
    } casos[] = {
        {{"faltante.dat", "modificado.dat"}, FALTAN},
        {{"modificado.dat", "faltante.dat"}, MODIFICADOS},
    };
    for (const auto& c : casos) {
        filas_ = json::array();
        // Sixty-four letters a have the length of a digest but belong to neither file, so the file
        // that exists counts as modified.
        for (const auto& n : c.orden) fila(n, std::string(64, 'a'));
        ventana_.limpiar();
        escanear();
        // The first entry fails before the only progress call (at entry 2 of 2) is due.
        EXPECT_EQ(ventana_.llamadas(), std::vector<LlamadaUI>{baneo("Error de Integridad", c.mensaje)});
    }
}

TEST_F(Escaneo, LimiteDeTamanoEnElEscaneo) {
    archivo("gta_sa.exe", "exe");
    std::ofstream(juego_ / "grande.img").close();
    fs::resize_file(juego_ / "grande.img", anticheat::LIMITE_HASH + 1);
    fila("grande.img", std::string(64, 'a'));  // wrong, but never compared
    escanear();
    EXPECT_EQ(ventana_.llamadas().back(), EXITO);

    std::ofstream(juego_ / "limite.img").close();
    fs::resize_file(juego_ / "limite.img", anticheat::LIMITE_HASH);
    fila("limite.img", std::string(64, 'a'));
    ventana_.limpiar();
    // grande.img is still listed with its wrong digest and still passes, so the error can come
    // from limite.img alone, which is one byte shorter and is hashed.
    escanear();
    EXPECT_EQ(ventana_.llamadas().back(), baneo("Error de Integridad", MODIFICADOS));
}

TEST_F(Escaneo, SenueloSoloSeCreaSiNoHayNadaConEseNombre) {
    archivos(1);
    const auto senuelo = juego_ / "zenth_token.bin";

    escanear();
    EXPECT_EQ(pruebas::leer_archivo(senuelo), std::string(anticheat::TEXTO_SENUELO));
    EXPECT_EQ(ventana_.llamadas().back(), EXITO);

    juego_.escribir("zenth_token.bin", "contenido del jugador");
    escanear();
    EXPECT_EQ(pruebas::leer_archivo(senuelo), "contenido del jugador");

    fs::remove(senuelo);
    fs::create_directory(senuelo);
    juego_.escribir("zenth_token.bin/dentro.asi", "x");  // inside a folder of that name: still judged
    ventana_.limpiar();
    escanear();
    EXPECT_TRUE(fs::is_directory(senuelo));
    EXPECT_EQ(ventana_.llamadas().back(), baneo("Modificación Detectada", COMPLEMENTOS));
    // Taking out the add-on is enough to pass again: the empty folder with the decoy's name is
    // accepted as it is.
    fs::remove(senuelo / "dentro.asi");
    escanear();
    EXPECT_TRUE(fs::is_directory(senuelo));
    EXPECT_EQ(ventana_.llamadas().back(), EXITO);
    EXPECT_TRUE(lineas_de_fallo().empty());
}

TEST_F(Escaneo, SenueloQueNoSePuedeCrearTerminaConLineaDeConsola) {
    archivos(1);
    if (!pruebas::hay_modos_de_archivo()) GTEST_SKIP() << "Windows has no file modes: unreadable files are a POSIX case";
    // Reading and entering stay allowed, writing does not: the listed file can still be hashed,
    // and the scan fails at creating the decoy.
    pruebas::cambiar_modo(juego_.ruta(), 0555);
    pruebas::sin_privilegios_de_archivos([&] { escanear(); });  // the scan thread inherits the limits
    // Write access returns before the checks, so the temporary folder can be deleted even if an
    // ASSERT below ends the test.
    pruebas::cambiar_modo(juego_.ruta(), 0700);
    EXPECT_TRUE(ventana_.llamadas().empty());
    EXPECT_FALSE(api_->escaneo_exitoso);
    EXPECT_FALSE(fs::exists(juego_ / "zenth_token.bin"));
    const auto lineas = lineas_de_fallo();
    ASSERT_EQ(lineas.size(), 1u);
    EXPECT_NE(lineas[0].find("zenth_token.bin"), std::string::npos) << lineas[0];
}

TEST_F(Escaneo, UnEscaneoSuperadoNuncaPoneLaBandera) {
    archivos(3);
    // The first scan waits at its first verification until released.
    web_->inyectar_falla("/api/verificar.php", {.estancar = true, .veces = 1});
    ASSERT_TRUE(api_->iniciar_escaneo_gta(carpeta(), "Ana"));
    // Waiting for the request to arrive makes sure that the single stall is spent on the first
    // scan; the second could otherwise take it and hang in its place.
    ASSERT_TRUE(pruebas::esperar_hasta([&] { return web_->peticiones_a("/api/verificar.php").size() == 1; }));

    // A second scan, of a folder that now fails, runs to its end meanwhile.
    fs::remove(juego_ / "f002.txt");
    ASSERT_TRUE(api_->iniciar_escaneo_gta(carpeta(), "Ana"));
    ASSERT_TRUE(pruebas::esperar_hasta([&] { return api_->escaneos_en_curso() == 1; }));
    EXPECT_EQ(ventana_.llamadas(), std::vector<LlamadaUI>{baneo("Error de Integridad", FALTAN)});

    // The first one, released with its folder whole again, must not report nor set the flag.
    juego_.escribir("f002.txt", "contenido 2");
    web_->liberar_estancadas();
    ASSERT_TRUE(pruebas::esperar_hasta([&] { return api_->escaneos_en_curso() == 0; }));
    EXPECT_EQ(ventana_.llamadas(), std::vector<LlamadaUI>{baneo("Error de Integridad", FALTAN)});
    EXPECT_FALSE(api_->escaneo_exitoso);

    // The next scan is the newest again and passes.
    ventana_.limpiar();
    escanear();
    EXPECT_EQ(ventana_.llamadas().back(), EXITO);
    EXPECT_TRUE(api_->escaneo_exitoso);
}

}  // namespace
}  // namespace zenth
