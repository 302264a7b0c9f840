// Loading at construction, the legacy file and the initial settings record, with real files in the
// working directory.
#include <filesystem>
#include <optional>

#include <gtest/gtest.h>

#include "launcher/api/launcher_api.h"
#include "launcher/platform/codigo_ansi.h"
#include "tests/settings/en_carpeta_temporal.h"

namespace zenth {
namespace {

using pruebas::leer_archivo;

// Builds a LauncherAPI in a fresh working directory and checks which player name and game folder
// it picks up. The files are read by the constructor, so a test writes them before it creates the
// object. A missing launcher-config.json, or a valid one without a usable path, falls back to the
// folder in config.json; one that cannot be read or parsed gives the defaults and no fallback. The
// validity of the path is worked out again when the initial record is asked for, and the settings
// reach the disk through guardar_configuracion.
class CargaConfiguracion : public pruebas::EnCarpetaTemporal {};

struct CasoCarga {
    const char* descripcion;
    // Empty optional means that the file does not exist, which is a different case from an empty
    // file: the first consults the legacy file, the second does not.
    std::optional<std::string> configuracion;  // bytes of launcher-config.json
    bool legado;                               // a config.json that names the game folder
    std::string nombre;
    std::string ruta;  // "LEGADO": the legacy file's folder
};

TEST_F(CargaConfiguracion, TablaDeCasos) {
    // The real path is known only at run time, hence the LEGADO marker in the table.
    const std::string legado = crear_carpeta_juego(carpeta_, "legado");
    const CasoCarga casos[] = {
        {"sin archivos", std::nullopt, false, "Jugador", ""},
        {"solo legado", std::nullopt, true, "Jugador", "LEGADO"},
        {"ruta vacía toma el legado", R"({"PlayerName": "Ana", "GtaPath": ""})", true, "Ana", "LEGADO"},
        {"sin ruta toma el legado", R"({"PlayerName": "Ana"})", true, "Ana", "LEGADO"},
        {"ruta que no es texto toma el legado", R"({"PlayerName": "Ana", "GtaPath": 5})", true, "Ana", "LEGADO"},
        {"ruta errónea no lee el legado", R"({"PlayerName": "Ana", "GtaPath": "C:\\no"})", true, "Ana", "C:\\no"},
        {"nombre vacío", R"({"PlayerName": "", "GtaPath": ""})", false, "", ""},
        {"sin nombre", R"({"GtaPath": "x"})", false, "Jugador", "x"},
        {"JSON roto", R"({"PlayerName": "Ana", "GtaPath": )", true, "Jugador", ""},
        {"BOM", "\xEF\xBB\xBF{\"PlayerName\": \"Ana\", \"GtaPath\": \"\"}", true, "Jugador", ""},
        {"UTF-8 inválido", "{\"PlayerName\": \"Jos\xe9\", \"GtaPath\": \"\"}", true, "Jugador", ""},
        {"no es un objeto", R"(["Ana"])", true, "Jugador", ""},
        {"vacío", "", true, "Jugador", ""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.descripcion);
        // Each case starts without the files of the one before. Removing a file that is not there
        // is no error.
        std::filesystem::remove("launcher-config.json");
        std::filesystem::remove("config.json");
        if (c.configuracion) carpeta_.escribir("launcher-config.json", *c.configuracion);
        if (c.legado) {
            // Going through the JSON library escapes any backslashes in the path.
            carpeta_.escribir("config.json", nlohmann::json{{"gta_path", legado}}.dump());
        }

        // A new object for each case, since loading happens at construction.
        LauncherAPI api;
        EXPECT_EQ(api.player_name.leer(), c.nombre);
        EXPECT_EQ(api.gta_folder_path.leer(), c.ruta == "LEGADO" ? legado : c.ruta);
        // Loading never writes: a broken file stays as it was until the next save.
        if (c.configuracion) {
            EXPECT_EQ(leer_archivo(carpeta_ / "launcher-config.json"), *c.configuracion);
        } else {
            EXPECT_FALSE(std::filesystem::exists("launcher-config.json"));
        }
    }
}

TEST_F(CargaConfiguracion, ArchivoDeConfiguracionIlegibleNoConsultaElLegado) {
    // A directory under the file's name exists but cannot be read as a file. It must count as a
    // broken configuration and not as an absent one, or D:\GTA would be taken from the legacy
    // file.
    std::filesystem::create_directory("launcher-config.json");
    carpeta_.escribir("config.json", R"({"gta_path": "D:\\GTA"})");
    LauncherAPI api;
    EXPECT_EQ(api.player_name.leer(), "Jugador");
    EXPECT_EQ(api.gta_folder_path.leer(), "");
}

TEST_F(CargaConfiguracion, LegadoEnCodigoAnsiConCarpetaAcentuada) {
    // The folder really exists under its UTF-8 name; the legacy file names it in Windows-1252.
    const std::string carpeta = crear_carpeta_juego(carpeta_, "Juegos €uro/GTA Año Ñandú");
    const std::string json_utf8 = nlohmann::json{{"gta_path", carpeta}}.dump();
    const std::string bytes_ansi = plataforma::codificar_ansi(json_utf8);
    // Confirms that the file really is in Windows-1252 before relying on it: ñ is F1, Ñ is D1, ú
    // is FA and the euro sign is 80. The literal is split because the a after D1 is a hex digit.
    ASSERT_NE(bytes_ansi.find("A\xf1o \xd1" "and\xfa"), std::string::npos);
    ASSERT_NE(bytes_ansi.find('\x80'), std::string::npos);
    carpeta_.escribir("config.json", bytes_ansi);

    LauncherAPI api;
    EXPECT_EQ(api.obtener_ruta_gta(), carpeta);
    EXPECT_EQ(api.gta_folder_path.leer(), carpeta);
    // Holds only if the decoded name matches the folder on disk, accents and euro sign included.
    EXPECT_EQ(api.obtener_config_inicial()["pathValid"], true);
    // Taken from the legacy file, not written back until some later save.
    EXPECT_FALSE(std::filesystem::exists("launcher-config.json"));
}

TEST_F(CargaConfiguracion, LegadoIlegibleOAusenteDaVacio) {
    LauncherAPI api;
    EXPECT_EQ(api.obtener_ruta_gta(), "");
    // Broken JSON, a list and a null path all give empty text. The last one names a folder but is
    // refused for the byte order mark in front of it.
    for (const char* bytes : {"{roto", "[1]", R"({"gta_path": null})", "\xEF\xBB\xBF{\"gta_path\": \"D:\"}"}) {
        carpeta_.escribir("config.json", bytes);
        EXPECT_EQ(api.obtener_ruta_gta(), "") << bytes;
    }
}

TEST_F(CargaConfiguracion, ConfigInicialAplicaLaReglaEnCadaLlamada) {
    const std::string carpeta = crear_carpeta_juego(carpeta_, "GTA San Andreas");
    carpeta_.escribir("launcher-config.json",
                      nlohmann::json{{"PlayerName", "Ana"}, {"GtaPath", carpeta}}.dump());
    LauncherAPI api;
    // The extra parentheses keep the commas inside the braces from being read as separate macro
    // arguments.
    EXPECT_EQ(api.obtener_config_inicial(),
              (json{{"playerName", "Ana"}, {"gtaPath", carpeta}, {"pathValid", true}}));

    // gta_sa.exe is still there, so one missing executable is enough to make the path invalid,
    // though the path itself is still reported.
    std::filesystem::remove(carpeta + "/samp.exe");
    EXPECT_EQ(api.obtener_config_inicial(),
              (json{{"playerName", "Ana"}, {"gtaPath", carpeta}, {"pathValid", false}}));

    // Only existence counts: a folder named samp.exe will do.
    std::filesystem::create_directory(carpeta + "/samp.exe");
    EXPECT_EQ(api.obtener_config_inicial()["pathValid"], true);

    // Changes only the value in memory, and the next record already reflects it without a save.
    api.gta_folder_path.escribir("");
    EXPECT_EQ(api.obtener_config_inicial()["pathValid"], false);
}

TEST_F(CargaConfiguracion, LoGuardadoSeRecuperaEnLaSiguienteEjecucion) {
    {
        LauncherAPI api;
        api.player_name.escribir("José");
        api.gta_folder_path.escribir("C:\\Juegos\\GTA San Andreas");
        api.guardar_configuracion();
    }
    // Pins the layout on disk: CRLF line ends, four spaces of indent, no line end after the
    // closing brace, and é written as an escape.
    EXPECT_EQ(leer_archivo(carpeta_ / "launcher-config.json"),
              "{\r\n    \"PlayerName\": \"Jos\\u00e9\",\r\n    \"GtaPath\": \"C:\\\\Juegos\\\\GTA San Andreas\"\r\n}");
    LauncherAPI otra;
    EXPECT_EQ(otra.player_name.leer(), "José");
    EXPECT_EQ(otra.gta_folder_path.leer(), "C:\\Juegos\\GTA San Andreas");
    // No temporary file is left behind by a save that completed.
    int archivos = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(carpeta_.ruta())) ++archivos;
    // Only launcher-config.json may remain in the folder.
    EXPECT_EQ(archivos, 1);
}

}  // namespace
}  // namespace zenth
