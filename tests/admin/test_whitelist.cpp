// zenth-admin's whitelist and offline check against the launcher itself: the program runs for real,
// its whitelist is served by the reference service over HTTPS, and the launcher's own scan judges
// the folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "launcher/anticheat/politica.h"
#include "launcher/api/launcher_api.h"
#include "launcher/base/texto.h"
#include "tests/admin/admin_en_proceso.h"
#include "tests/support/consola_capturada.h"
#include "tests/support/servicio_prueba.h"
#include "tests/support/ventana_grabadora.h"
#include "tools/servicio_referencia/cripto.h"

namespace zenth {
namespace {

namespace fs = std::filesystem;
using pruebas::ejecutar_admin;

const std::string INTEGRIDAD = "Error de Integridad";
const std::string FALTAN = "Faltan archivos esenciales o de seguridad en el directorio de juego.";
const std::string MODIFICADOS =
    "Se han detectado modificaciones no autorizadas en los archivos del juego.";
const std::string MODIFICACION = "Modificación Detectada";
const std::string COMPLEMENTOS = "Se detectaron complementos no autorizados en la carpeta.";

// A small clean game: what the launcher judges, and what it leaves alone.
const std::vector<std::pair<std::string, std::string>> JUZGADOS = {
    {"gta_sa.exe", "ejecutable del juego"},
    {"samp.exe", "cliente"},
    {"samp.dll", "biblioteca"},
    {"Data/gta.dat", "datos del juego"},
    {"models/gta3.img", "modelos"},
    {"cleo/Guion Oficial.cs", "guion de la comunidad"},
    {"Pistas/canción ñ.txt", "texto"},
};
const std::vector<std::pair<std::string, std::string>> EXENTOS = {
    {"gta_sa.set", "ajustes del jugador"},  {"sa-mp.cfg", "configuración"},
    {"audio/SFX/GENRL", "banco de sonido"}, {"modloader/cars/coche.dff", "modelo"},
    {"zenth_token.bin", "señuelo"},
};

class WhitelistAdmin : public ::testing::Test {
  protected:
    void SetUp() override {
        anterior_ = fs::current_path();
        fs::current_path(base_.ruta());
        for (const auto& [nombre, contenido] : JUZGADOS)
            juego_.escribir(ruta_utf8(nombre), contenido);
        for (const auto& [nombre, contenido] : EXENTOS)
            juego_.escribir(ruta_utf8(nombre), contenido);
        web_->registrar_jugador("Ana");
        auto opciones = web_.opciones();
        opciones.pausa_por_entrada_escaneo = std::chrono::milliseconds(0);
        api_ = std::make_unique<LauncherAPI>(&ventana_, opciones);
    }
    void TearDown() override {
        EXPECT_TRUE(pruebas::esperar_hasta([&] { return api_->escaneos_en_curso() == 0; }));
        api_.reset();
        fs::current_path(anterior_);
    }

    std::string carpeta() const { return texto_de_ruta(juego_.ruta()); }

    // The launcher's scan of the folder; the page call that ended it.
    pruebas::LlamadaUI escanear() {
        ventana_.limpiar();
        EXPECT_TRUE(api_->iniciar_escaneo_gta(carpeta(), "Ana"));
        EXPECT_TRUE(pruebas::esperar_hasta([&] { return api_->escaneos_en_curso() == 0; }));
        const auto llamadas = ventana_.llamadas();
        return llamadas.empty() ? pruebas::LlamadaUI{} : llamadas.back();
    }

    pruebas::ConsolaCapturada consola_;
    pruebas::CarpetaTemporal base_;
    pruebas::CarpetaTemporal juego_;
    pruebas::ServicioPrueba web_;
    pruebas::VentanaGrabadora ventana_;
    std::unique_ptr<LauncherAPI> api_;
    fs::path anterior_;
};

TEST_F(WhitelistAdmin, LaWhitelistDeUnaCarpetaLimpiaEsLaQueElEscaneoDelLauncherAcepta) {
    const auto r = ejecutar_admin({"whitelist", carpeta()});
    ASSERT_EQ(r.codigo, 0) << r.errores;
    const json respuesta = json::parse(r.salida);
    ASSERT_TRUE(respuesta.is_object());
    EXPECT_TRUE(r.salida.starts_with("{\"success\": true, \"data\": [")) << r.salida;

    // Every judged file, sorted ignoring case, "/" between names, the digest of its bytes in lower
    // case; no exempt file, no decoy.
    std::vector<std::pair<std::string, std::string>> esperadas;
    for (const auto& [nombre, contenido] : JUZGADOS)
        esperadas.emplace_back(nombre, referencia::sha256_hex(contenido));
    std::sort(esperadas.begin(), esperadas.end(), [](const auto& a, const auto& b) {
        return anticheat::minusculas(a.first) < anticheat::minusculas(b.first);
    });
    std::vector<std::pair<std::string, std::string>> filas;
    for (const auto& f : respuesta["data"]) filas.emplace_back(f["file_name"], f["file_hash"]);
    EXPECT_EQ(filas, esperadas);

    // Served as the whitelist answer, the launcher's scan passes.
    web_->establecer_respuesta_whitelist(respuesta);
    EXPECT_EQ(escanear(), (pruebas::LlamadaUI{"mostrarResultadosExitosos", json::array()}));
    EXPECT_TRUE(api_->escaneo_exitoso);

    // The same answer written by --salida is byte for byte what standard output held.
    const fs::path archivo = base_ / "whitelist.json";
    ASSERT_EQ(ejecutar_admin({"whitelist", carpeta(), "--salida", texto_de_ruta(archivo)}).codigo,
              0);
    EXPECT_EQ(pruebas::leer_archivo(archivo), r.salida);
}

// For each change to the folder, `comprobar` and the launcher's scan reach the same verdict.
TEST_F(WhitelistAdmin, ComprobarDiceLoMismoQueElEscaneoDelLauncher) {
    const fs::path archivo = base_ / "whitelist.json";
    ASSERT_EQ(ejecutar_admin({"whitelist", carpeta(), "--salida", texto_de_ruta(archivo)}).codigo,
              0);
    web_->establecer_respuesta_whitelist(json::parse(pruebas::leer_archivo(archivo)));

    struct Caso {
        const char* que;
        std::function<void()> cambiar, deshacer;
        std::string titulo, mensaje, detalle;  // empty titulo: the scan passes
    };
    const auto escribir = [&](const char* nombre, const char* contenido) {
        return [=, this] { juego_.escribir(ruta_utf8(nombre), contenido); };
    };
    const auto borrar = [&](const char* nombre) {
        return [=, this] { fs::remove(juego_ / ruta_utf8(nombre)); };
    };
    const Caso casos[] = {
        {"clean folder", [] {}, [] {}, "", "", ""},
        {"one byte changed", escribir("samp.dll", "bibliotecA"), escribir("samp.dll", "biblioteca"),
         INTEGRIDAD, MODIFICADOS, "samp.dll"},
        {"a whitelisted file missing", borrar("Data/gta.dat"),
         escribir("Data/gta.dat", "datos del juego"), INTEGRIDAD, FALTAN, "data/gta.dat"},
        {"a plug-in added", escribir("cleo/truco.cs", "x"), borrar("cleo/truco.cs"), MODIFICACION,
         COMPLEMENTOS, "cleo/truco.cs"},
        {"a tolerated file added", escribir("leeme.txt", "x"), borrar("leeme.txt"), "", "", ""},
        {"an exempt file changed", escribir("sa-mp.cfg", "otra"),
         escribir("sa-mp.cfg", "configuración"), "", "", ""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.que);
        c.cambiar();
        const auto r = ejecutar_admin({"comprobar", carpeta(), texto_de_ruta(archivo)});
        const auto pagina = escanear();
        if (c.titulo.empty()) {
            EXPECT_EQ(r.codigo, 0) << r.salida << r.errores;
            EXPECT_NE(r.salida.find("el escaneo pasa"), std::string::npos) << r.salida;
            EXPECT_EQ(pagina.funcion, "mostrarResultadosExitosos");
        } else {
            EXPECT_EQ(r.codigo, 1) << r.salida << r.errores;
            EXPECT_NE(r.salida.find("  " + c.titulo + "\n  " + c.mensaje + "\n"), std::string::npos)
                << r.salida;
            EXPECT_NE(r.salida.find(c.detalle), std::string::npos) << r.salida;
            EXPECT_EQ(pagina, (pruebas::LlamadaUI{"mostrarArchivoBaneado",
                                                  json::array({c.titulo, "", c.mensaje})}));
        }
        c.deshacer();
    }
}

// Each answer, read from a file by `comprobar` and served over HTTPS to the launcher's scan: the
// two reach the same verdict.
TEST_F(WhitelistAdmin, ComprobarLeeLaRespuestaComoElLauncher) {
    const std::string EXITO = "(éxito)", NINGUNA = "(ninguna)";
    struct Caso {
        const char* que;
        std::string respuesta;
        int codigo;
        std::string en_salida;
        std::string pagina;  // title the page shows, EXITO or NINGUNA
    };
    // The rows as a hand-made whitelist might hold them: names upper-cased with backslashes,
    // digests upper-cased with spaces around.
    json filas = json::array();
    for (const auto& [nombre, contenido] : JUZGADOS) {
        std::string otro = nombre;
        for (char& ch : otro)
            ch = ch == '/' ? '\\' : static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        std::string digest = referencia::sha256_hex(contenido);
        for (char& ch : digest)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        filas.push_back({{"file_name", otro}, {"file_hash", "  " + digest + " "}});
    }
    const std::string fila = filas[0].dump();
    const Caso casos[] = {
        {"rows in another case and separators, digests in upper case with spaces, success a number",
         json({{"success", 1}, {"data", filas}}).dump(), 0, "el escaneo pasa", EXITO},
        {"success the text false, which is true",
         json({{"success", "false"}, {"data", filas}}).dump(), 0, "el escaneo pasa", EXITO},
        {"a bare list of rows", "[" + fila + "]", 1, "Error de Red", "Error de Red"},
        {"success false", R"({"success": false, "message": "mantenimiento"})", 1, "Error de Red",
         "Error de Red"},
        {"empty data", R"({"success": true, "data": []})", 1, "Error de Red", "Error de Red"},
        {"no data", R"({"success": true})", 1, "Error de Red", "Error de Red"},
        // A file that cannot be read as an answer at all is bad input (3), after the verdict.
        {"not JSON", "<html>", 3, "Error de Red", "Error de Red"},
        {"truncated", json({{"success", true}, {"data", filas}}).dump().substr(0, 40), 3, "Error de Red",
         "Error de Red"},
        {"not UTF-8",
         "{\"success\": true, \"data\": [{\"file_name\": \"a\xff\", \"file_hash\": \"x\"}]}", 3,
         "Error de Red", "Error de Red"},
        {"a row whose name holds an escape sequence",
         R"({"success": true, "data": [{"file_name": "a\u001b[2J\nb.txt", "file_hash": "x"}]})", 1,
         "a\\e[2j\\nb.txt (no existe)", INTEGRIDAD},
        {"a bad row", R"({"success": true, "data": [{"file_name": 3, "file_hash": "x"}]})", 1,
         "sin mensaje en la página", NINGUNA},
        {"data not a list", R"({"success": true, "data": {"file_name": "a"}})", 1,
         "sin mensaje en la página", NINGUNA},
        {"the decoy listed",
         R"({"success": true, "data": [{"file_name": "zenth_token.bin", "file_hash": "x"}]})", 1,
         "aviso: la whitelist lista zenth_token.bin", INTEGRIDAD},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.que);
        const auto archivo = base_.escribir("w.json", c.respuesta);
        const auto r = ejecutar_admin({"comprobar", carpeta(), texto_de_ruta(archivo)});
        EXPECT_EQ(r.codigo, c.codigo) << r.salida << r.errores;
        EXPECT_NE(r.salida.find(c.en_salida), std::string::npos) << r.salida;
        EXPECT_EQ(r.salida.find('\x1b'), std::string::npos) << "names reach the terminal escaped";
        if (c.codigo == 3) {
            EXPECT_NE(r.errores.find("w.json: el archivo no es"), std::string::npos) << r.errores;
        }

        web_->quitar_fallas();
        web_->inyectar_falla("/api/whitelist.php", {.estado = 200, .cuerpo = c.respuesta});
        const auto pagina = escanear();
        if (c.pagina == EXITO) {
            EXPECT_EQ(pagina.funcion, "mostrarResultadosExitosos");
        } else if (c.pagina == NINGUNA) {
            EXPECT_EQ(pagina.funcion, "") << pagina.argumentos.dump();
        } else {
            EXPECT_EQ(pagina.funcion, "mostrarArchivoBaneado");
            EXPECT_EQ(pagina.argumentos.size() > 0 ? pagina.argumentos[0] : json(), c.pagina)
                << pagina.argumentos.dump();
            EXPECT_NE(r.salida.find("  " + c.pagina + "\n"), std::string::npos) << r.salida;
        }
    }
    web_->quitar_fallas();
}

// What `whitelist` lists and what it warns about, folder by folder.
TEST(AvisosWhitelist, TablaDeAvisos) {
    constexpr std::uintmax_t LIMITE = 31457280;
    struct Archivo {
        std::string nombre;
        std::uintmax_t tamano = 4;
    };
    struct Caso {
        const char* que;
        std::vector<Archivo> archivos;
        std::vector<std::string> opciones;
        std::vector<std::string> listados;
        std::vector<std::string> avisos;        // each must appear on standard error
        std::vector<std::string> sin;           // none of these may
        std::string enlace = {}, destino = {};  // a link named enlace to the folder destino
    };
    const std::string GRANDE = "más de 30 MiB";
    const std::string PROHIBIDOS = "el escaneo los llamará prohibidos";
    const std::string COLISION = "coinciden al pasar a minúsculas";
    const std::string NO_PUBLICABLE = "no puede publicar";
    const Caso casos[] = {
        {"one byte over the hashing limit",
         {{"models/gta3.img", LIMITE + 1}},
         {},
         {"models/gta3.img"},
         {GRANDE, "  models/gta3.img (30,0 MiB)"},
         {PROHIBIDOS}},
        {"exactly the hashing limit",
         {{"models/gta3.img", LIMITE}},
         {},
         {"models/gta3.img"},
         {},
         {GRANDE}},
        {"a restricted file excluded",
         {{"samp.dll"}, {"mods/Extra.ASI"}},
         {"--excluir", "*.asi"},
         {"samp.dll"},
         {PROHIBIDOS, "  mods/Extra.ASI"},
         {}},
        {"a tolerated folder excluded",
         {{"samp.exe"}, {"Capturas/a.png"}, {"capturas/sub/b.txt"}},
         {"--excluir", "capturas"},
         {"samp.exe"},
         {"2 excluidos"},
         {PROHIBIDOS}},
        {"a pattern with a folder",
         {{"modloader/mio/x.asi"}, {"modloader/otro/y.asi"}},
         {"--excluir=modloader/mio/**"},
         {"modloader/otro/y.asi"},
         {PROHIBIDOS, "  modloader/mio/x.asi"},
         {}},
        {"names equal once lower-cased",
         {{"Data/a.txt"}, {"data/A.txt"}},
         {},
         {"Data/a.txt", "data/A.txt"},
         {COLISION, "  Data/a.txt, data/A.txt"},
         {}},
        {"a name that is not UTF-8",
         {{"samp.exe"}, {"truco\xff.asi"}},
         {},
         {"samp.exe"},
         {NO_PUBLICABLE, PROHIBIDOS, "truco?.asi"},
         {}},
        {"a backslash in a name", {{"a\\b.txt"}}, {}, {}, {NO_PUBLICABLE}, {PROHIBIDOS}},
        {"names with an escape sequence and a line end",
         {{"samp.exe"}, {"truco\x1b[2J\nfalso.asi"}, {"x\xC2\x9B" "31m\xE2\x80\xAE" "fdp.asi"}},
         {"--excluir", "*.asi"},
         {"samp.exe"},
         {PROHIBIDOS, "  truco\\e[2J\\nfalso.asi\n", "  x\\u{9B}31m\\u{202E}fdp.asi\n"},
         {"\x1b", "\n  falso.asi", "\xC2\x9B", "\xE2\x80\xAE"}},
        {"a link to a folder",
         {{"samp.exe"}, {"fuera/x.asi"}},
         {},
         {"fuera/x.asi", "samp.exe"},
         {"enlaces a carpetas", "  mods\n"},
         {PROHIBIDOS},
         "mods",
         "fuera"},
        {"exempt files and the decoy",
         {{"gta_sa.set"}, {"x.LOG"}, {"zenth_token.bin"}, {"audio/a.raw"}},
         {},
         {},
         {"4 exentos sin listar"},
         {GRANDE, PROHIBIDOS, COLISION}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.que);
        if (!c.enlace.empty() && !pruebas::hay_enlaces_simbolicos()) continue;  // no links on this system
        if (std::string_view(c.que) == "names equal once lower-cased" && !pruebas::distingue_mayusculas())
            continue;  // no twin names on a file system blind to case
        // Windows names are UTF-16, and a backslash there separates folders.
        if ((std::string_view(c.que) == "a name that is not UTF-8" || std::string_view(c.que) == "a backslash in a name" ||
             std::string_view(c.que) == "names with an escape sequence and a line end") &&
            fs::path::preferred_separator == '\\')
            continue;
        pruebas::CarpetaTemporal juego;
        for (const auto& a : c.archivos) {
            const auto ruta = juego.escribir(ruta_utf8(a.nombre), "");
            fs::resize_file(ruta, a.tamano);
        }
        if (!c.enlace.empty()) pruebas::crear_enlace_carpeta(juego / c.destino, juego / c.enlace);
        std::vector<std::string> argumentos{"whitelist", texto_de_ruta(juego.ruta())};
        argumentos.insert(argumentos.end(), c.opciones.begin(), c.opciones.end());
        const auto r = ejecutar_admin(argumentos);
        ASSERT_EQ(r.codigo, 0) << r.errores;
        std::vector<std::string> listados;
        const json respuesta = json::parse(r.salida);
        for (const auto& f : respuesta["data"]) listados.push_back(f["file_name"]);
        EXPECT_EQ(listados, c.listados);
        for (const auto& a : c.avisos)
            EXPECT_NE(r.errores.find(a), std::string::npos) << a << "\n" << r.errores;
        for (const auto& a : c.sin)
            EXPECT_EQ(r.errores.find(a), std::string::npos) << a << "\n" << r.errores;
    }
}

}  // namespace
}  // namespace zenth
