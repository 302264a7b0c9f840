// Choosing the game folder through an injected picker: the records, the field and the file.
#include <filesystem>
#include <stdexcept>

#include <gtest/gtest.h>

#include "launcher/api/launcher_api.h"
#include "tests/settings/en_carpeta_temporal.h"

namespace zenth {
namespace {

class SeleccionCarpeta : public pruebas::EnCarpetaTemporal {};

// Every row needs "success" in esperado: the loop reads it from a const json, where operator[]
// cannot add a missing key.
struct CasoSeleccion {
    const char* descripcion;
    // The picker's answer: a folder below the temp folder ("" for an empty answer), nullopt for a
    // cancel, or "THROW" for a failure.
    std::optional<std::string> respuesta;
    json esperado;  // "OK" as path: the normalised folder
};

// Each row builds a launcher with its own picker, compares the whole JSON answer and then checks
// what stayed behind: a success must reach both the field and the file, anything else must leave
// both as they were.
TEST_F(SeleccionCarpeta, TablaDeCasos) {
    // The path returned here is the one expected spelling. Both valid rows, one with "//" and
    // "/./", the other going through "sin samp/..", must come back as exactly this string.
    const std::string valida = crear_carpeta_juego(carpeta_, "GTA San Andreas");
    crear_carpeta_juego(carpeta_, "sin samp", true, false);
    crear_carpeta_juego(carpeta_, "sin gta", false, true);
    // Three rows share this text: either file missing, or no folder at all.
    const std::string aviso =
        "\xE2\x9A\xA0\xEF\xB8\x8F La carpeta seleccionada debe contener AMBOS archivos obligatorios "
        "juntos: 'gta_sa.exe' y 'samp.exe'.";
    const CasoSeleccion casos[] = {
        {"válida", carpeta_.ruta().string() + "//GTA San Andreas/./", {{"success", true}, {"path", valida}}},
        {"válida con ..", carpeta_.ruta().string() + "/sin samp/../GTA San Andreas", {{"success", true}, {"path", valida}}},
        {"falta samp.exe", carpeta_.ruta().string() + "/sin samp", {{"success", false}, {"message", aviso}}},
        {"falta gta_sa.exe", carpeta_.ruta().string() + "/sin gta", {{"success", false}, {"message", aviso}}},
        {"no existe", carpeta_.ruta().string() + "/nada", {{"success", false}, {"message", aviso}}},
        {"cancelado", std::nullopt, {{"success", false}, {"message", "Selección cancelada"}}},
        {"respuesta vacía", "", {{"success", false}, {"message", "Selección cancelada"}}},
        {"fallo", "THROW", {{"success", false}, {"message", "el diálogo no pudo abrirse"}}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.descripcion);
        // The valid rows save a file. Left in place, it would make the check for no file fail in
        // the rows that come later.
        std::filesystem::remove("launcher-config.json");
        std::string titulo_recibido;
        OpcionesLauncher opciones;
        opciones.selector_carpeta = [&](const std::string& titulo) -> std::optional<std::string> {
            titulo_recibido = titulo;
            // An empty optional compares unequal to "THROW", so a cancel falls through to the
            // return below.
            if (c.respuesta == "THROW") throw std::runtime_error("el diálogo no pudo abrirse");
            return c.respuesta;
        };
        LauncherAPI api(nullptr, opciones);
        // A recognisable earlier value, so that a failed choice can be seen to keep it and a good
        // one to replace it.
        api.gta_folder_path.escribir("C:\\anterior");

        EXPECT_EQ(api.seleccionar_carpeta_gta(), c.esperado);
        EXPECT_EQ(titulo_recibido, "Selecciona la carpeta raíz de GTA San Andreas");
        if (c.esperado["success"] == true) {
            EXPECT_EQ(api.gta_folder_path.leer(), valida);
            LauncherAPI siguiente;  // saved: a new run finds it
            EXPECT_EQ(siguiente.gta_folder_path.leer(), valida);
            EXPECT_EQ(siguiente.obtener_config_inicial()["pathValid"], true);
        } else {
            EXPECT_EQ(api.gta_folder_path.leer(), "C:\\anterior");
            EXPECT_FALSE(std::filesystem::exists("launcher-config.json"));
        }
    }
}

// An int is not a std::exception, so a handler that relies on what() does not catch it. The call
// must still answer with a failure and a message in text form, and save nothing.
TEST_F(SeleccionCarpeta, FalloSinTextoEstandar) {
    OpcionesLauncher opciones;
    opciones.selector_carpeta = [](const std::string&) -> std::optional<std::string> { throw 42; };
    LauncherAPI api(nullptr, opciones);
    const json r = api.seleccionar_carpeta_gta();
    EXPECT_EQ(r["success"], false);
    EXPECT_TRUE(r["message"].is_string());
    EXPECT_FALSE(std::filesystem::exists("launcher-config.json"));
}

}  // namespace
}  // namespace zenth
