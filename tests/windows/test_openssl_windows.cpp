// The OpenSSL inside the launcher reads no configuration file of its own accord. The folder it
// was built to look in is a path of the build machine, which on Windows names a folder of the
// current drive's root ("C:\var\cache\..."): any user of the machine may create it, and an
// openssl.cnf there could load a DLL into the launcher of whoever runs it. OPENSSL_CONF names the
// same file another way, and is the one a test can point at.
#include <gtest/gtest.h>

#include <windows.h>

#include "launcher/base/sha256.h"
#include "tests/support/carpeta_temporal.h"
#include "tests/support/proceso_hijo.h"

namespace zenth {
namespace {

using namespace std::chrono_literals;

TEST(OpenSSLWindows, UnOpensslCnfAjenoNoCambiaNadaDelLauncher) {
    pruebas::CarpetaTemporal carpeta;
    // Read, it would leave OpenSSL with no digest at all: no FIPS provider is there to match.
    const auto cnf = carpeta.escribir("openssl.cnf",
                                      "openssl_conf = inicio\n"
                                      "[inicio]\n"
                                      "alg_section = algoritmos\n"
                                      "[algoritmos]\n"
                                      "default_properties = fips=yes\n");
    const auto salida = carpeta / "salida.txt";
    ASSERT_TRUE(SetEnvironmentVariableW(L"OPENSSL_CONF", cnf.wstring().c_str()));
    pruebas::ProcesoHijo hijo({ZENTH_AYUDANTE_WINDOWS, "sha256", "abc"}, carpeta.ruta(), salida);
    const auto codigo = hijo.esperar_fin(60s);
    SetEnvironmentVariableW(L"OPENSSL_CONF", nullptr);
    EXPECT_EQ(codigo, 0);
    auto linea = pruebas::leer_archivo(salida);
    linea.erase(linea.find_last_not_of("\r\n") + 1);
    EXPECT_EQ(linea, *sha256_hex("abc"));
}

}  // namespace
}  // namespace zenth
