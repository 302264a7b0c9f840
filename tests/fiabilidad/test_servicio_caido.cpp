// The community service dies in the middle of an answer: the standalone reference service runs as
// a child process, holds its answer after the first bytes, and is killed by its pid while the
// launcher waits. Each caller must give its own stated failure, at once, with nothing half-done.
#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include "launcher/anticheat/escaneo.h"
#include "launcher/anticheat/politica.h"
#include "launcher/anticheat/reparacion.h"
#include "launcher/api/launcher_api.h"
#include "launcher/base/texto.h"
#include "tests/fiabilidad/en_hilo.h"
#include "tests/fiabilidad/servicio_externo.h"
#include "tests/settings/en_carpeta_temporal.h"
#include "tests/support/consola_capturada.h"
#include "tests/support/ventana_grabadora.h"

namespace zenth {
namespace {

using namespace std::chrono_literals;
using pruebas::LlamadaUI;

constexpr const char* ERROR_CONEXION = "Error de conexión con el servidor web del proyecto.";

// An answer that starts and then never ends, for every request to ruta.
json falla_estancada(const std::string& ruta, std::size_t bytes) {
    return {{"ruta", ruta}, {"estancar_tras_bytes", bytes}};
}

std::string digest_de(const std::string& contenido) {
    pruebas::CarpetaTemporal t;
    return *anticheat::calcular_hash_sha256(t.escribir("x", contenido));
}

// Names of the files below a folder, relative, sorted.
std::vector<std::string> archivos_en(const std::filesystem::path& carpeta) {
    std::vector<std::string> nombres;
    for (const auto& e : std::filesystem::recursive_directory_iterator(carpeta))
        if (!e.is_directory()) nombres.push_back(std::filesystem::relative(e.path(), carpeta).string());
    std::sort(nombres.begin(), nombres.end());
    return nombres;
}

class ServicioCaido : public pruebas::EnCarpetaTemporal {
protected:
    // Waits until the service has the request, gives it a moment to send its first bytes, and
    // kills it.
    void matar_durante(pruebas::ServicioExterno& servicio, const std::string& ruta) {
        ASSERT_TRUE(servicio.esperar_peticion(ruta)) << ruta << " never arrived";
        std::this_thread::sleep_for(100ms);
        servicio.matar();
    }

    pruebas::ConsolaCapturada consola_;
    pruebas::VentanaGrabadora ventana_;
};

TEST_F(ServicioCaido, DuranteLaVerificacion) {
    pruebas::ServicioExterno servicio(
        {{"registrados", {"Ana"}}, {"fallas", {falla_estancada("/api/verificar.php", 8)}}});
    LauncherAPI api(&ventana_, servicio.opciones());

    auto resultado = pruebas::en_hilo([&] { return api.verificar_y_jugar("Ana"); });
    matar_durante(servicio, "/api/verificar.php");
    ASSERT_EQ(resultado.wait_for(60s), std::future_status::ready);

    EXPECT_EQ(resultado.get(), (json{{"success", false}, {"message", ERROR_CONEXION}}));
    EXPECT_EQ(ventana_.llamadas(),
              (std::vector<LlamadaUI>{{"ocultarMensajeError", json::array()},
                                      {"mostrarMensajeNoRegistrado", json::array({ERROR_CONEXION})}}));
    const auto lineas = consola_.lineas();
    ASSERT_EQ(lineas.size(), 1u);
    EXPECT_EQ(lineas[0].rfind("[ERROR API] No se pudo conectar con el servidor web: ", 0), 0u) << lineas[0];
    // The name was adopted and saved before the request: that part is done, and whole.
    EXPECT_EQ(api.player_name.leer(), "Ana");
    EXPECT_NE(pruebas::leer_archivo("launcher-config.json").find("\"PlayerName\": \"Ana\""), std::string::npos);
}

TEST_F(ServicioCaido, DuranteUnaDescargaDeLaReparacion) {
    pruebas::CarpetaTemporal juego, servidas;
    const std::string exe = "MZ ejecutable";
    const std::string nuevo(2 * 1024 * 1024, 'N');
    juego.escribir("gta_sa.exe", exe);
    juego.escribir("models/gta3.img", "la version vieja");
    servidas.escribir("models/gta3.img", nuevo);
    pruebas::ServicioExterno servicio(
        {{"whitelist",
          {{{"file_name", "gta_sa.exe"}, {"file_hash", digest_de(exe)}},
           {{"file_name", "models/gta3.img"}, {"file_hash", digest_de(nuevo)}}}},
         {"carpeta_actualizaciones", servidas.ruta().string()},
         {"fallas", {falla_estancada("/updates/*", 300 * 1024)}}});
    auto opciones = servicio.opciones();
    opciones.escala_esperas_descarga = 0.002;  // the refused retries come at once
    LauncherAPI api(&ventana_, opciones);

    auto resultado = pruebas::en_hilo([&] { return api.reparar_carpeta_gta(texto_de_ruta(juego.ruta())); });
    // Struck only once the launcher is writing the body: its download file is there and growing.
    const bool a_mitad = pruebas::esperar_hasta(
        [&] {
            for (const auto& nombre : archivos_en(juego / "models"))
                if (nombre.find(".descarga-") != std::string::npos &&
                    std::filesystem::file_size(juego / "models" / nombre) > 0)
                    return true;
            return false;
        },
        60000);
    servicio.matar();
    ASSERT_TRUE(a_mitad) << "the download never started";
    ASSERT_EQ(resultado.wait_for(60s), std::future_status::ready);

    // Gone for good: no attempt reaches it, and the file counts as not fetched.
    EXPECT_EQ(resultado.get(), (json{{"success", true}, {"message", reparacion::mensaje_resumen(0, 0, 0, 0, 1)}}));
    EXPECT_EQ(pruebas::leer_archivo(juego / "models" / "gta3.img"), "la version vieja");
    EXPECT_EQ(archivos_en(juego.ruta()), (std::vector<std::string>{"gta_sa.exe", "models/gta3.img", "zenth_token.bin"}));
}

// Each caller of the whitelist fetch, with the answer cut off by the service's death.
TEST_F(ServicioCaido, DuranteLaRespuestaDeLaWhitelist) {
    struct Llamante {
        const char* nombre;
        std::function<void(LauncherAPI&, const std::string& carpeta)> llamar;
        std::function<void(LauncherAPI&, pruebas::VentanaGrabadora&)> comprobar;
    };
    std::optional<json> reparacion_devuelta;
    const Llamante llamantes[] = {
        {"scan",
         [](LauncherAPI& api, const std::string& carpeta) {
             ASSERT_TRUE(api.iniciar_escaneo_gta(carpeta, "Ana"));
         },
         [](LauncherAPI& api, pruebas::VentanaGrabadora& ventana) {
             ASSERT_TRUE(pruebas::esperar_hasta([&] { return api.escaneos_en_curso() == 0; }, 60000));
             const auto llamadas = ventana.llamadas();
             ASSERT_FALSE(llamadas.empty());
             EXPECT_EQ(llamadas.back(), (LlamadaUI{"mostrarArchivoBaneado",
                                                   json::array({anticheat::TITULO_ERROR_RED, "",
                                                                anticheat::MENSAJE_ERROR_RED})}));
             EXPECT_FALSE(api.escaneo_exitoso);
         }},
        {"repair",
         [&](LauncherAPI& api, const std::string& carpeta) {
             reparacion_devuelta = api.reparar_carpeta_gta(carpeta);
         },
         [&](LauncherAPI&, pruebas::VentanaGrabadora& ventana) {
             ASSERT_TRUE(reparacion_devuelta);
             EXPECT_EQ(*reparacion_devuelta,
                       (json{{"success", false}, {"message", reparacion::MENSAJE_SIN_WHITELIST}}));
             EXPECT_TRUE(ventana.llamadas().empty());
         }},
    };
    for (const auto& llamante : llamantes) {
        SCOPED_TRACE(llamante.nombre);
        pruebas::CarpetaTemporal juego;
        juego.escribir("gta_sa.exe", "MZ");
        juego.escribir("samp.exe", "MZ");
        pruebas::ConsolaCapturada consola;
        pruebas::VentanaGrabadora ventana;
        pruebas::ServicioExterno servicio(
            {{"registrados", {"Ana"}}, {"fallas", {falla_estancada("/api/whitelist.php", 12)}}});
        LauncherAPI api(&ventana, servicio.opciones());

        auto hecho = pruebas::en_hilo([&] { llamante.llamar(api, texto_de_ruta(juego.ruta())); });
        matar_durante(servicio, "/api/whitelist.php");
        ASSERT_EQ(hecho.wait_for(60s), std::future_status::ready);
        llamante.comprobar(api, ventana);

        bool linea = false;
        for (const auto& l : consola.lineas())
            linea |= l.rfind("[ERROR DE RED] No se pudo conectar con la API de whitelist: ", 0) == 0;
        EXPECT_TRUE(linea);
        // Nothing was deleted or written in the folder but the decoy the scan makes first.
        const auto archivos = archivos_en(juego.ruta());
        EXPECT_TRUE(archivos == (std::vector<std::string>{"gta_sa.exe", "samp.exe"}) ||
                    archivos == (std::vector<std::string>{"gta_sa.exe", "samp.exe", "zenth_token.bin"}));
    }
}

}  // namespace
}  // namespace zenth
