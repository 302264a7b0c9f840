// Every input the fuzzers have kept, fed through the same entry function as the fuzzer: crashers
// (fuzz/regresiones/<target>/) so they stay fixed, and the seed corpus (fuzz/semillas/<target>/),
// which covers each target's main paths. An entry aborts on a broken property, which fails the
// test with the entry's message on stderr.
#include <cstdio>
#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include "fuzz/objetivos.h"
#include "tests/support/carpeta_temporal.h"

namespace zenth {
namespace fuzz {
// The target's name in test output, not its bytes.
static void PrintTo(const Objetivo& o, std::ostream* os) { *os << o.nombre; }
}  // namespace fuzz
namespace {

namespace fs = std::filesystem;

const fs::path RAIZ_FUZZ = ZENTH_FUZZ_DIR;

std::vector<fs::path> archivos_de(const fs::path& carpeta) {
    std::vector<fs::path> archivos;
    std::error_code ec;
    if (!fs::is_directory(carpeta, ec)) return archivos;
    for (const auto& e : fs::directory_iterator(carpeta))
        if (e.is_regular_file()) archivos.push_back(e.path());
    std::sort(archivos.begin(), archivos.end());
    return archivos;
}

class RegresionesFuzz : public ::testing::TestWithParam<fuzz::Objetivo> {};

TEST_P(RegresionesFuzz, CadaEntradaGuardadaPasaPorElObjetivo) {
    const fuzz::Objetivo objetivo = GetParam();
    std::size_t total = 0;
    for (const char* tipo : {"regresiones", "semillas"}) {
        for (const auto& archivo : archivos_de(RAIZ_FUZZ / tipo / std::string(objetivo.nombre))) {
            const std::string datos = pruebas::leer_archivo(archivo);
            // Names the input in the log before a failing property aborts the program.
            std::fprintf(stderr, "[fuzz] %s\n", archivo.string().c_str());
            EXPECT_EQ(objetivo.entrada(reinterpret_cast<const std::uint8_t*>(datos.data()), datos.size()), 0)
                << archivo;
            ++total;
        }
    }
    // The empty input is every target's first case.
    EXPECT_EQ(objetivo.entrada(nullptr, 0), 0);
    EXPECT_GT(total, 0u) << "no kept inputs for " << objetivo.nombre;
}

INSTANTIATE_TEST_SUITE_P(Objetivos, RegresionesFuzz, ::testing::ValuesIn(fuzz::objetivos()),
                         [](const auto& info) { return std::string(info.param.nombre); });

TEST(CarpetasFuzz, CadaCarpetaEsDeUnObjetivo) {
    std::set<std::string> nombres;
    for (const auto& o : fuzz::objetivos()) nombres.emplace(o.nombre);
    for (const char* tipo : {"regresiones", "semillas"}) {
        std::error_code ec;
        if (!fs::is_directory(RAIZ_FUZZ / tipo, ec)) continue;
        for (const auto& e : fs::directory_iterator(RAIZ_FUZZ / tipo))
            EXPECT_TRUE(nombres.count(e.path().filename().string())) << e.path();
    }
}

}  // namespace
}  // namespace zenth
