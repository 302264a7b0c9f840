// The POSIX update script, run for real by the platform's detached start.
#include <gtest/gtest.h>

#include <fstream>

#include "launcher/platform/ruta_ejecutable.h"
#include "launcher/platform/script_actualizacion.h"
#include "launcher/base/texto.h"
#include "launcher/update/script.h"
#include "tests/support/carpeta_temporal.h"
#include "tests/support/consola_capturada.h"

namespace zenth {
namespace {

namespace fs = std::filesystem;

// A folder name that breaks any careless quoting: spaces, a quote, "$()", "%", non-ASCII letters.
constexpr const char* CARPETA_RARA =
    "Zenth 100% R\xC3\xA1pido 'q' $(touch pwned) \xC3\x91"
    "and\xC3\xBA";

TEST(ScriptPosix, MueveElNuevoEjecutableLoArrancaYSeBorra) {
    pruebas::CarpetaTemporal tmp;
    const fs::path carpeta = tmp / ruta_utf8(CARPETA_RARA);
    fs::create_directories(carpeta);
    const fs::path exe = carpeta / "zenth-launcher";
    const fs::path nuevo = carpeta / "zenth-launcher.update";
    const fs::path marcador = tmp / "marcador";
    fs::copy_file("/bin/true", exe);
    // The path is given relative to the temporary folder, since escribir is called on tmp.
    tmp.escribir(
        nuevo.lexically_relative(tmp.ruta()),
        "#!/bin/sh\nprintf '%s' \"$0\" > " + actualizacion::comillas_sh(marcador.string()) + "\n");
    // The script starts this file directly after the move, so it needs its execute permission
    // beforehand.
    fs::permissions(nuevo, fs::perms::owner_all);

    const fs::path script = carpeta / actualizacion::SCRIPT_SH;
    {
        // The inner block closes the stream, so the whole script is on disk before a shell starts
        // reading it.
        std::ofstream out(script, std::ios::binary);
        out << actualizacion::script_actualizacion_sh(
            {nuevo.string(), exe.string(), "", (carpeta / "error_log.txt").string(), "sleep 1"});
    }
    ASSERT_EQ(plataforma::iniciar_script_actualizacion(script), std::nullopt);

    // The start is detached and returns before the swap is done, so the result has to be polled
    // for.
    ASSERT_TRUE(
        pruebas::esperar_hasta([&] { return fs::exists(marcador) && !fs::exists(script); }));
    EXPECT_EQ(pruebas::leer_archivo(marcador), exe.string())
        << "the new executable ran at the old path";
    EXPECT_FALSE(fs::exists(nuevo));
    // Nine characters are the length of "#!/bin/sh", enough to tell the new script from the copied
    // binary.
    EXPECT_EQ(pruebas::leer_archivo(exe).substr(0, 9), "#!/bin/sh");
    // An unquoted folder name would run its $(touch pwned), leaving the file in the shell's
    // working directory; both the launcher's folder and the test's own are checked.
    EXPECT_FALSE(fs::exists(carpeta / "pwned"));
    EXPECT_FALSE(fs::exists(carpeta / "error_log.txt")) << "nothing to report";
    EXPECT_FALSE(fs::exists("pwned"));
}

TEST(ScriptPosix, ElEjecutableEnCursoEsEsteProgramaDePrueba) {
    const auto exe = plataforma::ruta_ejecutable();
    ASSERT_FALSE(exe.empty());
    EXPECT_TRUE(exe.is_absolute());
    // Ties this test to the binary's name: renaming the test program makes it fail.
    EXPECT_EQ(exe.filename(), "test_update");
}

}  // namespace
}  // namespace zenth
