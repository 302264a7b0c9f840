// Player verification through LauncherAPI against the reference community service.
#include <gtest/gtest.h>

#include "launcher/constantes.h"
#include "launcher/api/launcher_api.h"
#include "launcher/bridge/despacho.h"
#include "launcher/settings/configuracion.h"
#include "launcher/web/cliente_web.h"
#include "launcher/web/verificacion.h"
#include "tests/support/carpeta_temporal.h"
#include "tests/support/comando_prueba.h"
#include "tests/support/consola_capturada.h"
#include "tests/support/servicio_prueba.h"
#include "tests/support/ventana_grabadora.h"

namespace zenth {
namespace {

using namespace std::chrono_literals;
using pruebas::LlamadaUI;
using referencia::Falla;

// Expected in the gpci field whenever the device command answers "abc", which is what opciones()
// sets up.
const std::string ABC_DIGEST = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
// The one message for a request that brings no usable answer: closed port, 403 status and a JSON
// root that is not an object are all expected to give it, so the text alone does not tell them
// apart.
const std::string ERROR_CONEXION = "Error de conexión con el servidor web del proyecto.";

// The settings file resolves against the working directory: each test runs in a fresh folder,
// with a registered "Ana" and a device command whose answer is known.
class Verificacion : public ::testing::Test {
protected:
    void SetUp() override {
        // Must be read before the switch below. TearDown goes back to it while carpeta_ still
        // exists, because gtest calls TearDown before the fixture's members are destroyed.
        anterior_ = std::filesystem::current_path();
        std::filesystem::current_path(carpeta_.ruta());
        web_->registrar_jugador("Ana");
        web_->establecer_mensajes_verificacion("Bienvenida", "No registrado en Zenth");
    }
    void TearDown() override { std::filesystem::current_path(anterior_); }

    // Builds a new object on each call, so a test can replace the server address or the device
    // command in its own copy without touching another launcher's options.
    OpcionesLauncher opciones() const {
        OpcionesLauncher o = web_.opciones();
        o.comando_hwid = pruebas::comando_uuid("abc");
        return o;
    }

    // Reads the disk again on each call. An empty result means the file does not exist, which is
    // how a test tells "nothing was saved" from a saved name.
    std::optional<configuracion::ConfiguracionLeida> configuracion_guardada() const {
        if (!std::filesystem::exists(carpeta_ / CONFIG_FILE)) return std::nullopt;
        return configuracion::analizar_configuracion(pruebas::leer_archivo(carpeta_ / CONFIG_FILE));
    }

    // A request without a nombre field shows up as "<ninguno>", so it cannot be mistaken for one
    // that sent an empty name.
    std::vector<std::string> nombres_enviados() {
        std::vector<std::string> out;
        for (const auto& p : web_->peticiones_a(web::RUTA_VERIFICACION))
            out.push_back(p.campo_formulario("nombre").value_or("<ninguno>"));
        return out;
    }

    pruebas::CarpetaTemporal carpeta_;
    pruebas::ServicioPrueba web_;

private:
    std::filesystem::path anterior_;
};

TEST_F(Verificacion, UnNombreConEspaciosSeRecortaGuardaYEnvia) {
    LauncherAPI api(nullptr, opciones());
    EXPECT_EQ(api.verificar_jugador_registrado("  Ana \t"), std::make_pair(true, std::string("Bienvenida")));
    EXPECT_EQ(api.player_name.leer(), "Ana");
    const auto guardada = configuracion_guardada();
    ASSERT_TRUE(guardada);
    EXPECT_EQ(guardada->player_name, "Ana");

    // Every non-blank name is saved again, and sent as given (trimmed) even when not registered.
    std::filesystem::remove(carpeta_ / CONFIG_FILE);
    // The file was removed just above, so finding it again with "Beto" proves that this call wrote
    // it, even though the service refuses the name.
    EXPECT_EQ(api.verificar_jugador_registrado("Beto"), std::make_pair(false, std::string("No registrado en Zenth")));
    ASSERT_TRUE(configuracion_guardada());
    EXPECT_EQ(configuracion_guardada()->player_name, "Beto");
    EXPECT_EQ(nombres_enviados(), (std::vector<std::string>{"Ana", "Beto"}));
}

TEST_F(Verificacion, UnArgumentoEnBlancoEnviaElNombreGuardadoYNoGuardaNada) {
    LauncherAPI api(nullptr, opciones());
    // Blank covers the empty string, spaces, and tabs or line ends. The request is still made,
    // with the name in use, here "Jugador", which nobody registered; hence the false.
    for (const char* blanco : {"", "   ", "\t\r\n"}) {
        EXPECT_EQ(api.verificar_jugador_registrado(blanco).first, false) << "fresh install: Jugador";
    }
    EXPECT_FALSE(std::filesystem::exists(carpeta_ / CONFIG_FILE));
    EXPECT_EQ(nombres_enviados(), (std::vector<std::string>{"Jugador", "Jugador", "Jugador"}));

    // Sets the name in the running launcher without creating the settings file, as the check two
    // lines below confirms. The "Ana" that is sent therefore comes from memory, not from disk.
    api.player_name.escribir("Ana");
    EXPECT_TRUE(api.verificar_jugador_registrado(" ").first);
    EXPECT_FALSE(std::filesystem::exists(carpeta_ / CONFIG_FILE));
    EXPECT_EQ(nombres_enviados().back(), "Ana");
}

TEST_F(Verificacion, LecturaDeLaRespuesta) {
    struct Caso {
        const char* nombre;
        Falla falla;
        std::pair<bool, std::string> esperado;
    };
    // success counts by truthiness: the text "false" is non-empty and so true, while "", 0 and a
    // missing field are false. A message that is not text is shown as its JSON, 42 as "42" and
    // null as "null"; a missing one becomes "Error desconocido". A 403 fails even though its body
    // says success is true.
    const Caso casos[] = {
        {"success true sin message", {.cuerpo = R"({"success":true})"}, {true, "Error desconocido"}},
        {"success es un texto no vacío", {.cuerpo = R"({"success":"false","message":"ok"})"}, {true, "ok"}},
        {"success vacío", {.cuerpo = R"({"success":"","message":"no"})"}, {false, "no"}},
        {"sin success", {.cuerpo = R"({"message":"¿?"})"}, {false, "¿?"}},
        {"message numérico", {.cuerpo = R"({"success":0,"message":42})"}, {false, "42"}},
        {"message objeto", {.cuerpo = R"({"success":1,"message":{"a":[1,"ñ"]}})"}, {true, R"({"a":[1,"ñ"]})"}},
        {"message null", {.cuerpo = R"({"success":false,"message":null})"}, {false, "null"}},
        {"403 con cuerpo JSON",
         {.estado = 403, .cuerpo = R"({"success":true,"message":"prohibido"})"},
         {false, ERROR_CONEXION}},
        {"array en la raíz", {.cuerpo = R"([{"success":true}])"}, {false, ERROR_CONEXION}},
    };
    pruebas::ConsolaCapturada consola;
    LauncherAPI api(nullptr, opciones());
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        // Clears the previous row's answer first, so that each row is judged on its own response
        // alone.
        web_->quitar_fallas();
        web_->inyectar_falla(web::RUTA_VERIFICACION, c.falla);
        EXPECT_EQ(api.verificar_jugador_registrado("Ana"), c.esperado);
    }
}

TEST_F(Verificacion, SinConexionImprimeLaLineaYDevuelveElMensajeFijo) {
    referencia::PuertoCerrado cerrado;
    OpcionesLauncher o = opciones();
    o.despliegue.WEB_BASE_URL = "https://127.0.0.1:" + std::to_string(cerrado.puerto());
    // The description the client gives for this failure, to compare the whole line.
    const auto fallo = web::enviar_verificacion(o, "Ana", "x");
    ASSERT_FALSE(fallo.ok());

    // Capture starts after the direct call above, so the lines compared below come only from the
    // launcher's own attempt.
    pruebas::ConsolaCapturada consola;
    LauncherAPI api(nullptr, o);
    EXPECT_EQ(api.verificar_jugador_registrado("Ana"), std::make_pair(false, ERROR_CONEXION));
    // Comparing the whole vector also requires that exactly one line was printed. The technical
    // description goes to the console only; the caller gets the fixed message.
    EXPECT_EQ(consola.lineas(), std::vector<std::string>{"[ERROR API] No se pudo conectar con el servidor web: " +
                                                         fallo.fallo().descripcion});
}

TEST_F(Verificacion, LaPeticionLlevaLaClaveElNavegadorYElFormulario) {
    LauncherAPI api(nullptr, opciones());
    // This name is not registered, so only a non-empty message is asked for; the test is about the
    // request, not the verdict.
    ASSERT_TRUE(api.verificar_jugador_registrado("José Ñ").second.size());
    const auto vistas = web_->peticiones();
    ASSERT_EQ(vistas.size(), 1u);
    const auto& p = vistas[0];
    EXPECT_EQ(p.metodo, "POST");
    EXPECT_EQ(p.ruta, "/api/verificar.php");
    // Form encoding of the UTF-8 bytes: é is C3 A9 and becomes %C3%A9, the space becomes +, and Ñ
    // is C3 91 and becomes %C3%91. The order of the two fields is fixed by this comparison too.
    EXPECT_EQ(p.cuerpo, "nombre=Jos%C3%A9+%C3%91&gpci=" + ABC_DIGEST);
    EXPECT_EQ(p.cabecera("X-Zenth-Launcher"), pruebas::CLAVE_LAUNCHER_PRUEBA);
    EXPECT_EQ(p.cabecera("User-Agent"), "Mozilla/5.0");
    EXPECT_EQ(p.cabecera("Content-Type"), "application/x-www-form-urlencoded");
    // Counted separately because reading a header's value does not show whether it was sent twice.
    for (const char* unica : {"X-Zenth-Launcher", "User-Agent", "Content-Type"})
        EXPECT_EQ(p.cuenta_cabecera(unica), 1u) << unica;
}

TEST_F(Verificacion, ElIdentificadorSeCalculaEnCadaLlamada) {
    carpeta_.escribir("uuid.txt", "abc");
    OpcionesLauncher o = opciones();
    // The command reads the file when it runs, so rewriting the file between calls changes the
    // answer under the same LauncherAPI. A digest kept from the first call would repeat in the
    // list below.
    o.comando_hwid = pruebas::comando_uuid_de_archivo(carpeta_ / "uuid.txt");
    LauncherAPI api(nullptr, o);
    api.verificar_jugador_registrado("Ana");
    // An empty answer from a command that succeeds is still digested; only a failing command leads
    // to the fallback.
    carpeta_.escribir("uuid.txt", "");
    api.verificar_jugador_registrado("Ana");
    // A command that fails sends the fallback, not a digest.
    std::filesystem::remove(carpeta_ / "uuid.txt");
    api.verificar_jugador_registrado("Ana");

    std::vector<std::string> gpci;
    for (const auto& p : web_->peticiones_a(web::RUTA_VERIFICACION)) gpci.push_back(*p.campo_formulario("gpci"));
    EXPECT_EQ(gpci, (std::vector<std::string>{
                        ABC_DIGEST, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
                        "hwid_desconocido"}));
}

TEST_F(Verificacion, VerificarYJugarAvisaALaPaginaEnOrden) {
    referencia::PuertoCerrado cerrado;
    struct Caso {
        const char* nombre;
        std::string argumento;
        bool sin_conexion;
        json registro;
        std::vector<LlamadaUI> llamadas;
    };
    // Expected first in each row, success included, so an old error is hidden before a new one can
    // appear.
    const LlamadaUI ocultar{"ocultarMensajeError", json::array()};
    // A registered player gets a fixed success text instead of the service's "Bienvenida". The two
    // failing rows pass the service's or the connection message on unchanged, both in the returned
    // object and in the second page call.
    const Caso casos[] = {
        {"registrado", " Ana ", false, {{"success", true}, {"message", "Jugador verificado con éxito"}}, {ocultar}},
        {"no registrado", "Beto", false, {{"success", false}, {"message", "No registrado en Zenth"}},
         {ocultar, {"mostrarMensajeNoRegistrado", json::array({"No registrado en Zenth"})}}},
        {"sin conexión", "Ana", true, {{"success", false}, {"message", ERROR_CONEXION}},
         {ocultar, {"mostrarMensajeNoRegistrado", json::array({ERROR_CONEXION})}}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        OpcionesLauncher o = opciones();
        if (c.sin_conexion) o.despliegue.WEB_BASE_URL = "https://127.0.0.1:" + std::to_string(cerrado.puerto());
        pruebas::ConsolaCapturada consola;  // keeps the failure line out of the test output

        // Declared before the launcher that holds its pointer, so it is destroyed after it.
        pruebas::VentanaGrabadora ventana;
        LauncherAPI con_ventana(&ventana, o);
        EXPECT_EQ(con_ventana.verificar_y_jugar(c.argumento), c.registro);
        EXPECT_EQ(ventana.llamadas(), c.llamadas);
        EXPECT_EQ(ventana.scripts().front(), "ocultarMensajeError();");

        // Without a window there is no page to notify, yet the returned object must be the same.
        LauncherAPI sin_ventana(nullptr, o);
        EXPECT_EQ(sin_ventana.verificar_y_jugar(c.argumento), c.registro);
    }
}

TEST_F(Verificacion, LaPaginaRecibeElParComoArray) {
    LauncherAPI api(nullptr, opciones());
    EXPECT_EQ(despachar(api, "verificar_jugador_registrado", json::array({"Ana"})),
              json::array({true, "Bienvenida"}));
    // Depends on the call above: with no argument the name in use is sent, and that is now "Ana".
    // On a fresh launcher it would be "Jugador" and the answer false.
    EXPECT_EQ(despachar(api, "verificar_jugador_registrado", json::array()), json::array({true, "Bienvenida"}));
}

}  // namespace
}  // namespace zenth
