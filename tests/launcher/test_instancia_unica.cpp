// The install folder's lock, within one process: taken once per folder, found held by a second
// try on the same folder however its path is written, free for another folder, and free again
// once let go.
#include <gtest/gtest.h>

#include "launcher/platform/instancia_unica.h"
#include "tests/support/carpeta_temporal.h"

namespace zenth {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using plataforma::TomaInstancia;
using plataforma::tomar_instancia_unica;
using Resultado = TomaInstancia::Resultado;

TEST(InstanciaUnica, UnLauncherPorCarpetaYLibreEnCuantoSeSuelta) {
    pruebas::CarpetaTemporal una, otra;
    fs::create_directories(una / "sub");
    auto primera = tomar_instancia_unica(una.ruta(), 2s);
    ASSERT_EQ(primera.resultado, Resultado::Tomada) << primera.motivo;
    ASSERT_TRUE(primera.instancia);
    EXPECT_FALSE(primera.tras_relevo) << "nobody held it: no hand-over to wait for";

    const fs::path misma_carpeta[] = {una.ruta(), una.ruta() / "", una / "sub" / "..", una.ruta() / "."};
    for (const auto& ruta : misma_carpeta) {
        SCOPED_TRACE(ruta.string());
        const auto segunda = tomar_instancia_unica(ruta, 300ms);
        EXPECT_EQ(segunda.resultado, Resultado::OtraEnMarcha) << segunda.motivo;
        EXPECT_FALSE(segunda.instancia);
    }

    // Another install runs beside it.
    auto de_otra = tomar_instancia_unica(otra.ruta(), 2s);
    EXPECT_EQ(de_otra.resultado, Resultado::Tomada) << de_otra.motivo;

    primera.instancia->soltar();
    primera.instancia->soltar();  // twice is harmless
    auto tras_soltar = tomar_instancia_unica(una.ruta(), 2s);
    EXPECT_EQ(tras_soltar.resultado, Resultado::Tomada) << tras_soltar.motivo;
    EXPECT_FALSE(tras_soltar.tras_relevo) << "let go before this start began";
    // Going out of scope lets go too.
    tras_soltar.instancia.reset();
    EXPECT_EQ(tomar_instancia_unica(una.ruta(), 2s).resultado, Resultado::Tomada);
}

}  // namespace
}  // namespace zenth
