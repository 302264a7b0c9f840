// zenth-admin's exclusion patterns and progress line, on their own.
#include <gtest/gtest.h>

#include <cstdio>

#include "tools/zenth_admin/patrones.h"
#include "tools/zenth_admin/progreso.h"

namespace zenth::admin {
namespace {

TEST(PatronesExclusion, Tabla) {
    struct Caso {
        const char* patron;
        const char* ruta;  // normalised, as the launcher compares it
        bool excluye;
    };
    const Caso casos[] = {
        {"*.bak", "copia.bak", true},
        {"*.bak", "data/sub/copia.bak", true},
        {"*.BAK", "data/copia.bak", true},
        {"*.bak", "copia.bak.txt", false},
        {"capturas", "capturas/a.png", true},
        {"capturas", "x/capturas/b/c.png", true},
        {"capturas", "capturas2/a.png", false},
        {"Capturas\\", "capturas/a.png", true},
        {"./modloader/mio", "modloader/mio/x.asi", true},
        {"/modloader/mio/", "modloader/mio/sub/x.asi", true},
        {"modloader/mio", "modloader/mios/x.asi", false},
        {"modloader/mio", "otro/modloader/mio/x.asi", false},
        {"modloader/*.asi", "modloader/a.asi", true},
        {"modloader/*.asi", "modloader/sub/a.asi", false},
        {"modloader/**.asi", "modloader/sub/a.asi", true},
        {"**/readme.txt", "a/b/readme.txt", true},
        {"?.txt", "ñ.txt", true},
        {"?.txt", "ab.txt", false},
        {"data/?/x", "data/a/x", true},
        {"data/?/x", "data//x", false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.patron) + " ~ " + c.ruta);
        const auto p = PatronExclusion::crear(c.patron);
        ASSERT_TRUE(p.has_value());
        EXPECT_EQ(p->excluye(c.ruta), c.excluye);
    }
    for (const char* vacio : {"", "/", "./", "//"})
        EXPECT_FALSE(PatronExclusion::crear(vacio).has_value()) << vacio;
}

// The line goes to a file here: with a terminal it is rewritten in place, without one it appears
// only every five seconds of the injected clock.
TEST(LineaProgreso, EnTerminalYEnArchivo) {
    using namespace std::chrono_literals;
    EXPECT_EQ(LineaProgreso::texto("Calculando hashes", {120, 4031, 3ull << 20, 4ull << 30}),
              "Calculando hashes: 120/4031 archivos, 3,0 MiB de 4,0 GiB (0 %)");

    std::chrono::steady_clock::time_point ahora{};
    const auto leer = [](std::FILE* f) {
        std::rewind(f);
        std::string s;
        for (int c; (c = std::fgetc(f)) != EOF;) s += static_cast<char>(c);
        return s;
    };
    std::FILE* archivo = std::tmpfile();
    ASSERT_NE(archivo, nullptr);
    {
        LineaProgreso linea(archivo, false, "X", [&] { return ahora; });
        linea.actualizar({1, 10, 1, 10});
        ahora += 4s;
        linea.actualizar({2, 10, 2, 10});
        ahora += 2s;
        linea.actualizar({3, 10, 3, 10});
        ahora += 1s;
        linea.actualizar({4, 10, 4, 10});
        ahora += 5s;
        linea.actualizar({10, 10, 10, 10});
    }
    EXPECT_EQ(leer(archivo),
              "X: 3/10 archivos, 0,0 MiB de 0,0 MiB (30 %)\nX: 10/10 archivos, 0,0 MiB de 0,0 MiB "
              "(100 %)\n");
    std::fclose(archivo);

    std::FILE* terminal = std::tmpfile();
    ASSERT_NE(terminal, nullptr);
    {
        LineaProgreso linea(terminal, true, "X", [&] { return ahora; });
        linea.actualizar({1, 3, 0, 0});
        ahora += 10ms;
        linea.actualizar({2, 3, 0, 0});  // too soon: skipped
        linea.actualizar({3, 3, 0, 0});  // the last one always shows
    }
    const std::string t = leer(terminal);
    EXPECT_EQ(t,
              "\rX: 1/3 archivos, 0,0 MiB de 0,0 MiB (33 %)\rX: 3/3 archivos, 0,0 MiB de 0,0 MiB "
              "(100 %)\r" +
                  std::string(43, ' ') + "\r");
    std::fclose(terminal);
}

}  // namespace
}  // namespace zenth::admin
