// Everything at once against one LauncherAPI, as the page, the scan threads and the monitor reach
// it: overlapping scans, repairs, verifications, folder choices, settings reads and saves, the
// music operations, monitor loops that find no game, and calls through the page bridge. Meant for
// the sanitizer builds, where a race or a use after free is a report; in any build the object must
// come out whole: every call answered, the settings file one complete record, the folder intact.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "launcher/anticheat/politica.h"
#include "launcher/audio/musica.h"
#include "launcher/api/launcher_api.h"
#include "launcher/bridge/despacho.h"
#include "launcher/bridge/pagina.h"
#include "launcher/settings/configuracion.h"
#include "launcher/base/texto.h"
#include "tests/support/carpeta_temporal.h"
#include "tests/support/consola_capturada.h"
#include "tests/support/juego_falso.h"
#include "tests/support/servicio_prueba.h"
#include "tests/support/ventana_grabadora.h"

namespace zenth {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int VUELTAS = 25;

// The monitor loops below end only when they find no game process on the machine, and a finding
// would kill every game process there: the suite's name puts it under the game-process lock.
class ConcurrenciaConJuego : public pruebas::PruebaConJuego {
protected:
    void SetUp() override {
        pruebas::PruebaConJuego::SetUp();
        if (HasFatalFailure()) return;
        anterior_ = fs::current_path();
        fs::current_path(base_.ruta());
        audio::abrir_dispositivo_audio();
        base_.escribir("UI/intro.wav", pruebas::leer_archivo(fs::path(ZENTH_SOURCE_DIR) / "UI" / "intro.wav"));
        web_->registrar_jugador("Ana");
        web_->registrar_jugador("Bea");
        json filas = json::array();
        for (int i = 0; i < 40; ++i) {
            const std::string nombre = "data/archivo " + std::to_string(i) + ".dat";
            const auto ruta = juego_.escribir(nombre, "contenido " + std::to_string(i));
            filas.push_back({{"file_name", nombre}, {"file_hash", *anticheat::calcular_hash_sha256(ruta)}});
        }
        for (const char* exe : {"gta_sa.exe", "samp.exe"}) {
            const auto ruta = juego_.escribir(exe, "MZ");
            filas.push_back({{"file_name", exe}, {"file_hash", *anticheat::calcular_hash_sha256(ruta)}});
        }
        web_->establecer_whitelist(filas);
        auto opciones = web_.opciones();
        opciones.pausa_por_entrada_escaneo = 0ms;
        opciones.periodo_monitor = 1ms;
        const std::string carpeta = texto_de_ruta(juego_.ruta());
        opciones.selector_carpeta = [carpeta](const std::string&) -> std::optional<std::string> { return carpeta; };
        api_ = std::make_unique<LauncherAPI>(&ventana_, opciones);
        api_->gta_folder_path.escribir(carpeta);
    }
    void TearDown() override {
        if (api_) {
            pruebas::esperar_hasta(
                [&] { return api_->escaneos_en_curso() == 0 && api_->monitores_en_curso() == 0; }, 120000);
            api_.reset();
            audio::cerrar_dispositivo_audio();
            fs::current_path(anterior_);
        }
        pruebas::PruebaConJuego::TearDown();
    }

    pruebas::ConsolaCapturada consola_;
    pruebas::ServicioPrueba web_;
    pruebas::CarpetaTemporal base_;
    pruebas::CarpetaTemporal juego_;
    pruebas::VentanaGrabadora ventana_;
    std::unique_ptr<LauncherAPI> api_;
    fs::path anterior_;
};

TEST_F(ConcurrenciaConJuego, TodoALaVezDejaElObjetoEntero) {
    audio::reproducir_musica_nativa(texto_de_ruta(base_.ruta()));
    LauncherAPI& api = *api_;
    const std::string carpeta = texto_de_ruta(juego_.ruta());
    std::atomic<int> respuestas_puente{0};
    pruebas::VentanaGrabadora ventana_puente;
    const Despachador despachador = [&](const std::string& op, const json& args) {
        return despachar(api, op, args);
    };

    std::vector<std::function<void(int)>> tareas = {
        [&](int) { api.iniciar_escaneo_gta(carpeta, "Ana"); },
        [&](int) { EXPECT_EQ(api.reparar_carpeta_gta(carpeta)["success"], true); },
        [&](int v) { api.verificar_y_jugar(v % 2 ? "Ana" : "  Bea "); },
        [&](int) { api.verificar_jugador_registrado(""); },
        [&](int) { EXPECT_EQ(api.seleccionar_carpeta_gta()["success"], true); },
        [&](int) { EXPECT_EQ(api.obtener_config_inicial()["pathValid"], true); },
        [&](int v) {
            api.toggle_musica();
            if (v % 3 == 0) api.pausar_musica_fondo();
            if (v % 3 == 1) api.reanudar_musica_fondo();
        },
        [&](int) {
            // No game is running: each loop finds it gone at its first cycle and ends.
            api.monitoreando = true;
            api.bucle_monitoreo_activo();
        },
        [&](int v) {
            const json mensaje = {{"id", v}, {"op", v % 2 ? "obtener_config_inicial" : "restaurar_archivos"}};
            atender_mensaje_pagina(mensaje.dump(), despachador, ventana_puente);
            ++respuestas_puente;
        },
        [&](int) { api.guardar_configuracion(); },
    };
    std::vector<std::thread> hilos;
    for (auto& tarea : tareas)
        hilos.emplace_back([&tarea] {
            for (int v = 0; v < VUELTAS; ++v) tarea(v);
        });
    for (auto& h : hilos) h.join();

    ASSERT_TRUE(pruebas::esperar_hasta([&] { return api.escaneos_en_curso() == 0; }, 120000));
    EXPECT_TRUE(ventana_puente.esperar_scripts(static_cast<std::size_t>(respuestas_puente.load()), 60s));

    // One complete record, of one of the two names, with the folder.
    const std::string guardado = pruebas::leer_archivo("launcher-config.json");
    EXPECT_TRUE(guardado == configuracion::serializar_configuracion("Ana", carpeta) ||
                guardado == configuracion::serializar_configuracion("Bea", carpeta))
        << guardado;
    EXPECT_EQ(api.gta_folder_path.leer(), carpeta);
    // The folder is what the whitelist says: the last scan, alone now, passes.
    ventana_.limpiar();
    api.iniciar_escaneo_gta(carpeta, "Ana");
    ASSERT_TRUE(pruebas::esperar_hasta([&] { return api.escaneos_en_curso() == 0; }, 60000));
    EXPECT_EQ(ventana_.llamadas().back().funcion, "mostrarResultadosExitosos");
    EXPECT_TRUE(api.escaneo_exitoso);
}

}  // namespace
}  // namespace zenth
