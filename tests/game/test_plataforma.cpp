// The POSIX pieces of the launch: starting the client, and the registry's stand-in file.
#include <gtest/gtest.h>

#include <cerrno>

#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "launcher/game/lanzamiento.h"
#include "launcher/platform/proceso.h"
#include "launcher/platform/registro.h"
#include "tests/support/carpeta_temporal.h"
#include "tests/support/consola_capturada.h"
#include "tests/support/juego_falso.h"

namespace zenth {
namespace {

using pruebas::CarpetaTemporal;
namespace fs = std::filesystem;

// The launcher's working directory is its base directory; these tests make it a temp folder.
class EnCarpetaBase : public ::testing::Test {
protected:
    void SetUp() override {
        anterior_ = fs::current_path();
        fs::current_path(base_.ruta());
    }
    void TearDown() override { fs::current_path(anterior_); }

    CarpetaTemporal base_;
    fs::path anterior_;
};

// --- process start ----------------------------------------------------------------------------

using IniciarProceso = EnCarpetaBase;

TEST_F(IniciarProceso, UnSoloArgumentoDirectorioHeredadoYNingunHijoPendiente) {
    // A program name with a space and an argument with spaces: executed directly, nothing quoted
    // or split.
    CarpetaTemporal juego;
    const auto cliente = pruebas::instalar_juego_falso(juego / "Rockstar Games", "cliente prueba");
    const std::string argumento = "10.0.0.1:7777 --otro 'x'";

    ASSERT_EQ(plataforma::iniciar_proceso_independiente(cliente, argumento), std::nullopt);

    std::vector<pruebas::RegistroJuegoFalso> registros;
    ASSERT_TRUE(pruebas::esperar_hasta([&] {
        registros = pruebas::registros_juego_falso(cliente);
        return registros.size() == 1;
    }));
    const auto& r = registros.front();
    pruebas::PidsATerminar limpieza;
    limpieza.agregar(r.pid);
    EXPECT_EQ(r.argv, (std::vector<std::string>{cliente.string(), argumento}));
    EXPECT_EQ(fs::path(r.cwd), fs::canonical(base_.ruta()));
    EXPECT_TRUE(pruebas::proceso_vivo(r.pid));

    // Nothing of the client stays with the launcher: no child to reap, now or when it ends.
    int estado;
    errno = 0;
    EXPECT_EQ(waitpid(-1, &estado, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    EXPECT_TRUE(pruebas::terminar_por_pid(r.pid));
}

TEST_F(IniciarProceso, ElFalloDeArranqueLlegaComoTextoDeError) {
    CarpetaTemporal juego;
    const auto sin_permiso = juego.escribir("samp.exe", "no es un programa");
    fs::create_directories(juego / "carpeta.exe");
    struct Caso {
        fs::path programa;
        std::string error;
    } casos[] = {
        {juego / "no-existe.exe", "No such file or directory"},
        {sin_permiso, "Permission denied"},
        {juego / "carpeta.exe", "Permission denied"},
    };
    for (const auto& c : casos) {
        const auto error = plataforma::iniciar_proceso_independiente(c.programa, "127.0.0.1:7777");
        ASSERT_TRUE(error.has_value()) << c.programa;
        EXPECT_NE(error->find(c.error), std::string::npos) << *error;
        EXPECT_NE(error->find(c.programa.string()), std::string::npos) << *error;
    }
    int estado;
    EXPECT_EQ(waitpid(-1, &estado, WNOHANG), -1);
}

// --- registry stand-in --------------------------------------------------------------------------

using RegistroSustituto = EnCarpetaBase;

nlohmann::json leer_json(const fs::path& ruta) { return nlohmann::json::parse(pruebas::leer_archivo(ruta)); }

TEST_F(RegistroSustituto, CreaLaClaveYConservaLoDemas) {
    ASSERT_EQ(plataforma::escribir_texto_registro_usuario("Software\\SAMP", "PlayerName", "Añá"), std::nullopt);
    EXPECT_EQ(leer_json("registro-hkcu.json"), (nlohmann::json{{"Software\\SAMP", {{"PlayerName", "Añá"}}}}));

    // Keys and value names match without regard to case, as in the registry.
    base_.escribir("registro-hkcu.json", R"({"Software\\Otro": {"X": 1},
        "software\\samp": {"playername": "Viejo", "gamma": "0.5"}})");
    ASSERT_EQ(plataforma::escribir_texto_registro_usuario("Software\\SAMP", "PlayerName", "Ana"), std::nullopt);
    EXPECT_EQ(leer_json("registro-hkcu.json"),
              (nlohmann::json{{"Software\\Otro", {{"X", 1}}},
                              {"software\\samp", {{"playername", "Ana"}, {"gamma", "0.5"}}}}));
    EXPECT_EQ(std::distance(fs::directory_iterator(base_.ruta()), fs::directory_iterator()), 1)
        << "no temp file is left behind";
}

TEST_F(RegistroSustituto, UnArchivoRotoEsUnFalloYNoSeSobrescribe) {
    const std::string rotos[] = {"{\"Software\\\\SAMP\": {\"PlayerName\": ", "[]", "",
                                 R"({"Software\\SAMP": "Ana"})", "\xff\xfe{}"};
    for (const auto& contenido : rotos) {
        base_.escribir("registro-hkcu.json", contenido);
        pruebas::ConsolaCapturada consola;
        juego::actualizar_nombre_registro("Ana");
        const auto lineas = consola.lineas();
        ASSERT_EQ(lineas.size(), 1u) << contenido;
        EXPECT_EQ(lineas[0].rfind("[ERROR] No se pudo actualizar el nombre en el registro: ", 0), 0u) << lineas[0];
        EXPECT_GT(lineas[0].size(), std::string("[ERROR] No se pudo actualizar el nombre en el registro: ").size());
        EXPECT_EQ(pruebas::leer_archivo(base_ / "registro-hkcu.json"), contenido);
        EXPECT_EQ(std::distance(fs::directory_iterator(base_.ruta()), fs::directory_iterator()), 1);
    }
}

}  // namespace
}  // namespace zenth
