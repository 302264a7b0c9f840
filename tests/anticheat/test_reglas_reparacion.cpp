// The repair's pure rules: the summary and where an entry's file may live.
#include <gtest/gtest.h>

#include "launcher/anticheat/reparacion.h"
#include "tests/support/carpeta_temporal.h"

namespace zenth::reparacion {
namespace {

TEST(ReglasReparacion, ResumenByteABByte) {
    EXPECT_EQ(mensaje_resumen(3, 2, 0),
              "\xC2\xA1Reparaci\xC3\xB3n y limpieza completadas!\n"
              "\xE2\x9C\xA8 Archivos restaurados: 3\n"
              "\xF0\x9F\xA7\xB9 Archivos ilegales/basura eliminados: 2");
    EXPECT_EQ(mensaje_resumen(0, 10, 1),
              "\xC2\xA1Reparaci\xC3\xB3n y limpieza completadas!\n"
              "\xE2\x9C\xA8 Archivos restaurados: 0\n"
              "\xF0\x9F\xA7\xB9 Archivos ilegales/basura eliminados: 10\n"
              "\xE2\x9A\xA0\xEF\xB8\x8F Omitidos por estar en uso: 1");
    EXPECT_EQ(mensaje_resumen(0, 10, 1, 0, 2),
              "\xC2\xA1Reparaci\xC3\xB3n y limpieza completadas!\n"
              "\xE2\x9C\xA8 Archivos restaurados: 0\n"
              "\xF0\x9F\xA7\xB9 Archivos ilegales/basura eliminados: 10\n"
              "\xE2\x9A\xA0\xEF\xB8\x8F Omitidos por estar en uso: 1\n"
              "\xE2\x9A\xA0\xEF\xB8\x8F No se pudieron descargar: 2");
    Contadores c;
    c.restaurados = 4;
    c.no_descargados = 1;
    EXPECT_EQ(c.fallos(), 1);
    EXPECT_EQ(mensaje_resumen(c), mensaje_resumen(4, 0, 0, 0, 1));
}

TEST(ReglasReparacion, ClavesQueSalenDeLaCarpetaSePasanPorAlto) {
    struct Caso {
        const char* clave;
        const char* esperado;  // the key below the folder; nullptr: passed over
    };
    // A key is followed step by step: in a/../../fuera.dll, a goes one level down, the first ..
    // returns to the folder and the second leaves it. Both slash styles count as separators, a
    // drive letter is refused even after a folder, and keys that resolve to the folder itself name
    // no file.
    const Caso casos[] = {
        {"gta_sa.exe", "gta_sa.exe"},
        {"models/gta3.img", "models/gta3.img"},
        {"Mods/Coche Rápido.txd", "Mods/Coche Rápido.txd"},
        {"a/../b.txt", "b.txt"},
        {"a\\..\\b.txt", "b.txt"},
        {"./x//y", "x/y"},
        {"..txd", "..txd"},  // a name, not a climb
        {"../fuera.dll", nullptr},
        {"..\\fuera.dll", nullptr},
        {"a/../../fuera.dll", nullptr},
        {"a\\..\\..\\fuera.dll", nullptr},
        {"/etc/passwd", nullptr},
        {"\\Windows\\system32\\x.dll", nullptr},
        {"\\\\servidor\\recurso\\x", nullptr},
        {"C:/Windows/x.dll", nullptr},
        {"c:\\x.dll", nullptr},
        {"C:x.dll", nullptr},
        {"a/D:/x.dll", nullptr},
        {"", nullptr},
        {".", nullptr},
        {"a/..", nullptr},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(clave_confinada(c.clave),
                  c.esperado ? std::optional<std::string>(c.esperado) : std::nullopt)
            << c.clave;
    }
}

TEST(ReglasReparacion, UnEnlaceEnElCaminoQueSaleDeLaCarpetaSeDetecta) {
    if (!pruebas::hay_enlaces_simbolicos()) GTEST_SKIP() << "this system cannot create symbolic links";
    pruebas::CarpetaTemporal tmp;
    const auto juego = tmp / "gta";
    const auto fuera = tmp / "fuera";
    std::filesystem::create_directories(juego / "models");
    std::filesystem::create_directories(fuera);
    pruebas::crear_enlace_carpeta(fuera, juego / "escape");
    pruebas::crear_enlace_carpeta(juego / "models", juego / "alias");
    // Its name begins with the text of the game folder's own, which would fool a check that
    // compares path strings by prefix.
    std::filesystem::create_directories(tmp / "gta2");

    EXPECT_TRUE(padre_dentro_de_carpeta(juego, juego / "models" / "a.txd"));
    EXPECT_TRUE(
        padre_dentro_de_carpeta(juego, juego / "nuevo" / "sub" / "a.txd"));  // not there yet
    EXPECT_TRUE(padre_dentro_de_carpeta(juego, juego / "alias" / "a.txd"));  // link inside
    EXPECT_FALSE(padre_dentro_de_carpeta(juego, juego / "escape" / "a.txd"));
    // fuera/sub does not exist, so the answer has to come from the part of the path that does, the
    // link itself.
    EXPECT_FALSE(padre_dentro_de_carpeta(juego, juego / "escape" / "sub" / "a.txd"));
    EXPECT_FALSE(padre_dentro_de_carpeta(juego, tmp / "gta2" / "a.txd"));
}

}  // namespace
}  // namespace zenth::reparacion
