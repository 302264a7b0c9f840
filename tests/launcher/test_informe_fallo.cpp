// Crash reports: the crash seam (provocar_fallo) starts the reports as the launcher does and then
// crashes for real; the tests read what it left in its logs folder, its exit status, and what the
// next start writes to the support log.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <set>

#include "launcher/base/texto.h"
#include "launcher/constantes.h"
#include "launcher/informes_fallo.h"
#include "launcher/platform/informe_fallo.h"
#include "launcher/registro_soporte.h"
#include "tests/launcher/provocar_fallo/provocar_fallo.h"
#include "tests/launcher/registro_activo.h"
#include "tests/support/carpeta_temporal.h"
#include "tests/support/entorno.h"
#include "tests/support/proceso_hijo.h"

namespace zenth {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using pruebas::CarpetaTemporal;
using pruebas::leer_archivo;
using pruebas::lineas_de;

#ifdef _WIN32
constexpr bool EN_WINDOWS = true;
constexpr int SENAL_BUS = 0;  // no such signal
#else
constexpr bool EN_WINDOWS = false;
constexpr int SENAL_BUS = SIGBUS;
#endif

// Under AddressSanitizer or ThreadSanitizer their own handlers would take these signals first and
// end the seam with their own report; the seam must meet only the launcher's.
void sin_manejadores_del_sanitizador() {
    for (const char* variable : {"ASAN_OPTIONS", "TSAN_OPTIONS"}) {
        const char* actual = std::getenv(variable);
        pruebas::poner_entorno(variable,
                               std::string(actual != nullptr ? actual : "") +
                                   ":handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0",
                               true);
    }
}

// Runs the seam in `base` and returns its exit status (-signal when one ended it).
int ejecutar(const CarpetaTemporal& base, const std::string& modo, std::string* salida = nullptr) {
    sin_manejadores_del_sanitizador();
    const fs::path archivo_salida = base / ("salida-" + modo + ".txt");
    pruebas::ProcesoHijo hijo({ZENTH_PROVOCAR_FALLO, texto_de_ruta(base.ruta()), modo}, base.ruta(),
                              archivo_salida, base / ("errores-" + modo + ".txt"));
    const auto codigo = hijo.esperar_fin(60s);
    EXPECT_TRUE(codigo.has_value()) << modo << " did not end";
    if (salida != nullptr) *salida = leer_archivo(archivo_salida);
    return codigo.value_or(-1000);
}

std::vector<std::string> informes(const CarpetaTemporal& base) {
    std::vector<std::string> nombres;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(base / "logs", ec)) nombres.push_back(e.path().filename().string());
    return informes_en_orden(nombres, plataforma::extension_informe_fallo());
}

std::vector<std::string> lineas_de_fallo(const CarpetaTemporal& base) {
    std::vector<std::string> lineas;
    for (const auto& l : lineas_de(base / "logs" / "launcher.log"))
        if (l.find("[INFO] El launcher se cerró por un fallo") != std::string::npos) lineas.push_back(l);
    return lineas;
}

bool contiene(const std::string& bytes, const std::string& buscado) { return bytes.find(buscado) != std::string::npos; }

std::string en_utf16(const std::string& ascii) {
    std::string ancho;
    for (char c : ascii) {
        ancho.push_back(c);
        ancho.push_back('\0');
    }
    return ancho;
}

TEST(InformeFallo, NombresDeInformesEnOrdenDeTiempo) {
    const std::vector<std::string> nombres = {
        "fallo-20270103-162010.txt",    "fallo-20270103-162009-10.txt", "launcher.log",
        "fallo-20270103-162009-2.txt",  "fallo-20270103-162009.txt",    "fallo-anunciado",
        "fallo-20261231-235959.txt",    "fallo-20270103-162009.dmp",    "fallo-2027013-162009.txt",
        "fallo-20270103-162009-1.txt",  "fallo-20270103-162009-02.txt", "fallo-20270103-16200x.txt",
        "fallo-20270103-162009-.txt",   "fallo-20270103_162009.txt",    "xfallo-20270103-162009.txt"};
    EXPECT_EQ(informes_en_orden(nombres, ".txt"),
              (std::vector<std::string>{"fallo-20261231-235959.txt", "fallo-20270103-162009.txt",
                                        "fallo-20270103-162009-2.txt", "fallo-20270103-162009-10.txt",
                                        "fallo-20270103-162010.txt"}));
    EXPECT_EQ(informes_en_orden(nombres, ".dmp"), std::vector<std::string>{"fallo-20270103-162009.dmp"});
}

struct CasoFallo {
    const char* modo;
    int senal;             // POSIX: the signal that ends the process
    const char* nombre;    // and its name in the report
    unsigned codigo_win;   // Windows: the exit code (0: not a case there)
};

void PrintTo(const CasoFallo& caso, std::ostream* os) { *os << caso.modo; }

class CadaFallo : public ::testing::TestWithParam<CasoFallo> {};

// Each way of crashing leaves one report, holding no secret, and the process still ends as crashed.
TEST_P(CadaFallo, DejaUnInformeYElProcesoTerminaComoFallido) {
    const auto& caso = GetParam();
    if (EN_WINDOWS && caso.codigo_win == 0) GTEST_SKIP() << caso.modo << " has no Windows counterpart";
    CarpetaTemporal base;
    const int codigo = ejecutar(base, caso.modo);
    if (EN_WINDOWS)
        EXPECT_EQ(static_cast<unsigned>(codigo), caso.codigo_win);
    else
        EXPECT_EQ(codigo, -caso.senal);

    const auto nombres = informes(base);
    ASSERT_EQ(nombres.size(), 1u);
    const std::string informe = leer_archivo(base / "logs" / nombres[0]);
    if (EN_WINDOWS) {
        EXPECT_EQ(informe.substr(0, 4), "MDMP");
        EXPECT_TRUE(contiene(informe, std::string("Zenth Roleplay launcher ") + VERSION_LAUNCHER));
    } else {
        EXPECT_TRUE(contiene(informe, std::string("Versión: ") + VERSION_LAUNCHER + "\n")) << informe;
        EXPECT_TRUE(contiene(informe, std::string("Señal: ") + caso.nombre + " (" + std::to_string(caso.senal) + ")\n"))
            << informe;
        // A backtrace: frames of the seam itself after the heading.
        const auto pila = informe.find("Pila:\n");
        ASSERT_NE(pila, std::string::npos) << informe;
        EXPECT_TRUE(contiene(informe.substr(pila), "provocar_fallo")) << informe;
    }
    EXPECT_FALSE(contiene(informe, pruebas::SECRETO_FALLO));
    EXPECT_FALSE(contiene(informe, en_utf16(pruebas::SECRETO_FALLO)));
}

INSTANTIATE_TEST_SUITE_P(
    InformeFallo, CadaFallo,
    ::testing::Values(CasoFallo{"segv", SIGSEGV, "SIGSEGV", 0xC0000005u}, CasoFallo{"abort", SIGABRT, "SIGABRT", 3u},
                      CasoFallo{"terminate", SIGABRT, "SIGABRT", 3u},
                      // A stack overflow: the report is written from the handler's own stack.
                      CasoFallo{"pila", SIGSEGV, "SIGSEGV", 0xC00000FDu},
                      CasoFallo{"pila-hilo", SIGSEGV, "SIGSEGV", 0xC00000FDu}, CasoFallo{"fpe", SIGFPE, "SIGFPE", 0xC0000094u},
                      CasoFallo{"ill", SIGILL, "SIGILL", 0xC000001Du}, CasoFallo{"bus", SENAL_BUS, "SIGBUS", 0}),
    [](const auto& info) {
        std::string nombre = info.param.modo;
        std::replace(nombre.begin(), nombre.end(), '-', '_');
        return nombre;
    });

// The next start names the report in the support log, once; a start after that does not again.
TEST(InformeFallo, ElSiguienteArranqueNombraElInformeUnaSolaVez) {
    CarpetaTemporal base;
    EXPECT_EQ(ejecutar(base, "nada"), 0);
    EXPECT_TRUE(lineas_de_fallo(base).empty());
    EXPECT_NE(ejecutar(base, "segv"), 0);
    const auto nombres = informes(base);
    ASSERT_EQ(nombres.size(), 1u);

    EXPECT_EQ(ejecutar(base, "nada"), 0);
    auto lineas = lineas_de_fallo(base);
    ASSERT_EQ(lineas.size(), 1u);
    EXPECT_TRUE(lineas[0].ends_with("[INFO] El launcher se cerró por un fallo en su ejecución anterior. "
                                    "Informe para soporte: logs/" + nombres[0]))
        << lineas[0];
    EXPECT_EQ(ejecutar(base, "nada"), 0);
    EXPECT_EQ(lineas_de_fallo(base).size(), 1u);

    // A second crash: only the new report is named.
    EXPECT_NE(ejecutar(base, "abort"), 0);
    EXPECT_EQ(ejecutar(base, "nada"), 0);
    const auto despues = informes(base);
    ASSERT_EQ(despues.size(), 2u);
    lineas = lineas_de_fallo(base);
    ASSERT_EQ(lineas.size(), 2u);
    EXPECT_TRUE(lineas[1].ends_with("logs/" + despues[1])) << lineas[1];
    // The log holds no secret either.
    EXPECT_FALSE(contiene(leer_archivo(base / "logs" / "launcher.log"), pruebas::SECRETO_FALLO));
}

// At most five reports: the sixth crash's start removes the oldest.
TEST(InformeFallo, ElSextoInformeBorraElMasAntiguo) {
    CarpetaTemporal base;
    std::vector<std::string> en_orden;
    for (int i = 0; i < 6; ++i) {
        EXPECT_NE(ejecutar(base, "segv"), 0);
        const auto ahora = informes(base);
        for (const auto& n : ahora)
            if (std::find(en_orden.begin(), en_orden.end(), n) == en_orden.end()) en_orden.push_back(n);
        ASSERT_EQ(en_orden.size(), static_cast<std::size_t>(i + 1)) << "crash " << i << " left no new report";
        EXPECT_EQ(ahora.size(), std::min<std::size_t>(i + 1, MAXIMO_INFORMES_FALLO));
    }
    // Names that sort in time, so the one removed was the first.
    EXPECT_EQ(informes(base), std::vector<std::string>(en_orden.begin() + 1, en_orden.end()));
}

}  // namespace
}  // namespace zenth
