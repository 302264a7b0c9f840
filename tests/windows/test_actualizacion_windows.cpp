// The whole self-update on Windows: download, signature, the batch script run by cmd.exe, and the
// new executable running in the old one's place, in a folder whose name has spaces, accents and
// "%". The running launcher is a real process holding its executable, as on a player's machine.
#include <gtest/gtest.h>

#include <windows.h>

#include "launcher/api/launcher_api.h"
#include "launcher/platform/script_actualizacion.h"
#include "launcher/base/texto.h"
#include "launcher/update/script.h"
#include "tests/support/carpeta_temporal.h"
#include "tests/support/consola_capturada.h"
#include "tests/support/juego_falso.h"
#include "tests/support/servicio_prueba.h"

namespace zenth {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using pruebas::CarpetaTemporal;

std::vector<fs::path> contenido(const fs::path& carpeta) {
    std::vector<fs::path> r;
    for (const auto& e : fs::directory_iterator(carpeta)) r.push_back(e.path().filename());
    std::sort(r.begin(), r.end());
    return r;
}

TEST(ActualizacionWindows, ElNuevoEjecutableQuedaEnSuSitioYArrancaSinDejarNadaAtras) {
    pruebas::ServicioPrueba web;
    CarpetaTemporal tmp;
    const fs::path carpeta = tmp / ruta_utf8("Zenth 100% Acci\xC3\xB3n \xC3\x91" "and\xC3\xBA (x86) & ^caret");
    // The stand-in launcher: the fake game under the launcher's name, started so that its
    // executable is in use and cannot be overwritten until it ends.
    const fs::path exe = pruebas::instalar_juego_falso(carpeta, "zenth-launcher.exe");
    const std::string nuevo = pruebas::leer_archivo(exe) + "zenth: nueva version";
    web->establecer_lanzador(nuevo);
    auto anterior = std::make_unique<pruebas::JuegoFalso>(exe);
    const pid_t pid_anterior = anterior->pid();

    OpcionesLauncher opciones = web.opciones();
    opciones.ejecutable = exe;
    bool terminado = false;
    opciones.al_terminar_actualizacion = [&] { terminado = true; };
    const json r = LauncherAPI(nullptr, opciones).actualizar_launcher_exe(web->url_lanzador());
    ASSERT_EQ(r, json({{"success", true}}));
    EXPECT_TRUE(terminado);

    // While the old launcher holds its file the script keeps trying; once it has ended, the move
    // goes through and the new one starts.
    fs::path nuevo_ruta = exe;
    nuevo_ruta += ".update";
    EXPECT_TRUE(fs::exists(nuevo_ruta));
    anterior->terminar();

    pid_t pid_nuevo = 0;
    pruebas::PidsATerminar limpieza;
    ASSERT_TRUE(pruebas::esperar_hasta(
        [&] {
            for (const auto& registro : pruebas::registros_juego_falso(exe))
                if (registro.pid != pid_anterior) pid_nuevo = registro.pid;
            return pid_nuevo != 0 && !fs::exists(carpeta / actualizacion::SCRIPT_LOTES);
        },
        60000))
        << "the script moved the new executable, started it and deleted itself";
    limpieza.agregar(pid_nuevo);
    EXPECT_TRUE(pruebas::proceso_vivo(pid_nuevo));
    EXPECT_EQ(pruebas::leer_archivo(exe), nuevo);
    EXPECT_FALSE(fs::exists(nuevo_ruta));
    // The executable and the two processes' own records: nothing of the update is left.
    const auto quedan = contenido(carpeta);
    ASSERT_EQ(quedan.size(), 3u);
    EXPECT_EQ(quedan[0], L"zenth-launcher.exe");
}

TEST(ActualizacionWindows, ElScriptSeEscribeEnLaPaginaOemYNombraLaCarpetaEntera) {
    CarpetaTemporal tmp;
    const fs::path carpeta = tmp / ruta_utf8("100% Acci\xC3\xB3n");
    fs::create_directories(carpeta);
    const std::string ruta = plataforma::ruta_para_script(carpeta / "zenth-launcher.exe");
    EXPECT_EQ(ruta_utf8(ruta), carpeta / "zenth-launcher.exe") << "a page that holds every letter: the path itself";
    // The script's own message may lose an accent the page lacks (437, the English console's page,
    // has "ó" but no "Ó"); a path is written exactly or not at all.
    const std::string texto = "echo [ACTUALIZACI\xC3\x93N]\r\nmove \"" + ruta + "\"\r\n";
    const auto bytes = plataforma::bytes_script_actualizacion(texto, {ruta});
    ASSERT_TRUE(bytes.has_value());
    std::wstring w(bytes->size(), L'\0');
    w.resize(static_cast<size_t>(MultiByteToWideChar(GetOEMCP(), 0, bytes->data(), static_cast<int>(bytes->size()),
                                                     w.data(), static_cast<int>(w.size()))));
    EXPECT_NE(w.find(L"move \"" + (carpeta / "zenth-launcher.exe").native() + L"\""), std::wstring::npos);
    EXPECT_EQ(w.rfind(L"echo [ACTUALIZACI", 0), 0u);
    EXPECT_EQ(plataforma::bytes_script_actualizacion(texto, {ruta, "C:\\\xE6\x97\xA5\xE6\x9C\xAC"}), std::nullopt)
        << "no page here holds these letters";
}

}  // namespace
}  // namespace zenth
