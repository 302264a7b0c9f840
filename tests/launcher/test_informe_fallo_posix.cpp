// Crash reports beside other signal handlers: a handler that was there before the reports' (as the
// web engine's JavaScript library has its own) still gets its signals and repairs what it repairs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "launcher/base/texto.h"
#include "tests/support/carpeta_temporal.h"
#include "tests/support/entorno.h"
#include "tests/support/proceso_hijo.h"

namespace zenth {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(InformeFallo, UnManejadorAnteriorQueAtiendeLaSenalLaSigueAtendiendo) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    pruebas::poner_entorno("ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":handle_segv=0", true);
    pruebas::CarpetaTemporal base;
    // The seam's own SIGSEGV handler goes in first; then the reports (and the JavaScript
    // library's handlers, which they put in place) on top; then a write to a protected page that
    // only the seam's handler can repair. The signal goes through both others to it, the write
    // is retried and succeeds, and nothing is reported.
    pruebas::ProcesoHijo hijo({ZENTH_PROVOCAR_FALLO, texto_de_ruta(base.ruta()), "encadenado"}, base.ruta(),
                              base / "salida.txt", base / "errores.txt");
    EXPECT_EQ(hijo.esperar_fin(60s), 0) << pruebas::leer_archivo(base / "errores.txt");
    EXPECT_EQ(pruebas::leer_archivo(base / "salida.txt"), "listo\nsigue 1\n");
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(base / "logs", ec))
        EXPECT_FALSE(e.path().filename().string().starts_with("fallo-")) << e.path();
}

}  // namespace
}  // namespace zenth
