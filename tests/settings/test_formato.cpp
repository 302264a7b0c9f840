// Pure functions of the settings: the writer's exact bytes, the reader, path normalisation and the
// ANSI code page.
#include <gtest/gtest.h>

#include "launcher/platform/codigo_ansi.h"
#include "launcher/settings/configuracion.h"

namespace zenth::configuracion {
namespace {

using plataforma::EstiloRuta;

// Runs tables of inputs through the settings functions and compares the results exactly. The
// writer's output is also fed to the reader, so the two must stay in step. The reader returns
// nothing when the text as a whole is unusable, but puts up with a missing or mistyped member.
// Path normalisation is told which style to use, so the Windows and POSIX rules are both tested on
// whatever system runs the tests.
struct CasoEscritura {
    const char* nombre;
    const char* ruta;
    const char* bytes;
};

TEST(EscrituraConfiguracion, BytesExactos) {
    // Characters above U+FFFF become a surrogate pair. For 😀, U+1F600 less 0x10000 is 0xF600; its
    // upper ten bits, 0x3D, give D83D and its lower ten, 0x200, give DE00. The forward slash stays
    // as it is, while DEL is escaped although JSON does not require it.
    const CasoEscritura casos[] = {
        {"Jugador", "", "{\r\n    \"PlayerName\": \"Jugador\",\r\n    \"GtaPath\": \"\"\r\n}"},
        {"José", "C:\\Juegos\\GTA San Andreas",
         "{\r\n    \"PlayerName\": \"Jos\\u00e9\",\r\n    \"GtaPath\": \"C:\\\\Juegos\\\\GTA San Andreas\"\r\n}"},
        {"a\"b\\c/d", "C:/x/", "{\r\n    \"PlayerName\": \"a\\\"b\\\\c/d\",\r\n    \"GtaPath\": \"C:/x/\"\r\n}"},
        {"\b\f\n\r\t\x01\x1f", "\x7f",
         "{\r\n    \"PlayerName\": \"\\b\\f\\n\\r\\t\\u0001\\u001f\",\r\n    \"GtaPath\": \"\\u007f\"\r\n}"},
        {"\xc2\x80\xc3\xbf€\xef\xbf\xbf", "日",
         "{\r\n    \"PlayerName\": \"\\u0080\\u00ff\\u20ac\\uffff\",\r\n    \"GtaPath\": \"\\u65e5\"\r\n}"},
        {"😀", "𝄞", "{\r\n    \"PlayerName\": \"\\ud83d\\ude00\",\r\n    \"GtaPath\": \"\\ud834\\udd1e\"\r\n}"},
        // A path from a file system that does not use UTF-8 cannot be written as such.
        {"x\xff", "\xe9t\xc3", "{\r\n    \"PlayerName\": \"x\\ufffd\",\r\n    \"GtaPath\": \"\\ufffdt\\ufffd\"\r\n}"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        const std::string bytes = serializar_configuracion(c.nombre, c.ruta);
        EXPECT_EQ(bytes, c.bytes);
        // The cast matters where char is signed: a byte from 0x80 up would be negative there and
        // would pass the comparison.
        for (const char b : bytes) EXPECT_LT(static_cast<unsigned char>(b), 0x80);
        // What the writer writes, the reader reads back unchanged (for valid UTF-8).
        const auto leida = analizar_configuracion(bytes);
        ASSERT_TRUE(leida.has_value());
        // The byte FF never occurs in valid UTF-8, so it marks the one case whose bytes were
        // replaced by U+FFFD and cannot come back unchanged. That case must still parse.
        if (std::string_view(c.nombre).find('\xff') == std::string_view::npos) {
            EXPECT_EQ(leida->player_name, c.nombre);
            EXPECT_EQ(leida->gta_path, c.ruta);
        }
    }
}

struct CasoLectura {
    const char* descripcion;
    std::string bytes;
    // False means that the reader returns nothing; the two expected values after it are then not
    // looked at.
    bool valida;
    std::string nombre;
    // Empty optional stands for a path that is missing or not text, as distinct from a path that
    // is present and empty. Loading treats both as a reason to try the legacy file.
    std::optional<std::string> ruta;
};

TEST(LecturaConfiguracion, CasosLimite) {
    // A name that is missing or not text becomes Jugador, but an empty one stays empty. Spaces,
    // tabs and trailing slashes come back untouched, so the reader neither trims nor normalises.
    // Text after the closing brace makes the whole file invalid.
    const CasoLectura casos[] = {
        {"completa", R"({"PlayerName": "Ana", "GtaPath": "C:\\GTA"})", true, "Ana", "C:\\GTA"},
        {"sin nombre", R"({"GtaPath": "C:\\GTA"})", true, "Jugador", "C:\\GTA"},
        {"nombre vacío", R"({"PlayerName": "", "GtaPath": ""})", true, "", ""},
        {"sin ruta", R"({"PlayerName": "Ana"})", true, "Ana", std::nullopt},
        {"sin cambios", "{\"PlayerName\": \"  Ana \\t\", \"GtaPath\": \" C:/no existe/ \"}", true,
         "  Ana \t", " C:/no existe/ "},
        {"miembros que no son texto", R"({"PlayerName": 7, "GtaPath": null})", true, "Jugador", std::nullopt},
        {"ruta lista", R"({"PlayerName": "Ana", "GtaPath": ["C:\\GTA"]})", true, "Ana", std::nullopt},
        {"miembros extra", R"({"X": 1, "PlayerName": "Ana", "GtaPath": "p"})", true, "Ana", "p"},
        {"UTF-8 directo", "{\"PlayerName\": \"José\", \"GtaPath\": \"\"}", true, "José", ""},
        {"BOM", "\xEF\xBB\xBF{\"PlayerName\": \"Ana\", \"GtaPath\": \"p\"}", false, "", {}},
        {"UTF-8 inválido", "{\"PlayerName\": \"Jos\xe9\", \"GtaPath\": \"p\"}", false, "", {}},
        {"JSON roto", "{\"PlayerName\": \"Ana\",", false, "", {}},
        {"vacío", "", false, "", {}},
        {"lista", R"(["Ana"])", false, "", {}},
        {"texto", R"("Ana")", false, "", {}},
        {"basura detrás", R"({"PlayerName": "Ana"} x)", false, "", {}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.descripcion);
        const auto leida = analizar_configuracion(c.bytes);
        ASSERT_EQ(leida.has_value(), c.valida);
        if (!leida) continue;
        EXPECT_EQ(leida->player_name, c.nombre);
        EXPECT_EQ(leida->gta_path, c.ruta);
    }
}

TEST(LecturaConfiguracion, ArchivoLegado) {
    // Here every failure gives the same empty text, unlike the main reader, so a caller cannot
    // tell a broken legacy file from one without a path.
    EXPECT_EQ(analizar_configuracion_legada(R"({"gta_path": "D:\\GTA", "otro": 1})"), "D:\\GTA");
    EXPECT_EQ(analizar_configuracion_legada(R"({"otro": 1})"), "");
    EXPECT_EQ(analizar_configuracion_legada(R"({"gta_path": 3})"), "");
    EXPECT_EQ(analizar_configuracion_legada(R"(["D:\\GTA"])"), "");
    EXPECT_EQ(analizar_configuracion_legada("{roto"), "");
}

struct CasoRuta {
    const char* entrada;
    const char* salida;
};

TEST(NormalizarRuta, EstiloWindows) {
    // Each ".." removes the folder before it: in D:\a\b\..\..\c the first drops b and the second
    // drops a, which leaves D:\c. At a root there is nothing to remove, so C:\..\..\GTA is C:\GTA,
    // while a relative path keeps its leading "..". For a network path the root includes the
    // share, so juegos survives the ".." after it. A trailing separator goes unless it is the
    // root's own, and the drive letter keeps its case.
    const CasoRuta casos[] = {
        {"C:/Games/GTA San Andreas", "C:\\Games\\GTA San Andreas"},
        {"C:\\Games\\\\GTA San Andreas//", "C:\\Games\\GTA San Andreas"},
        {"C:\\Games\\.\\GTA\\.", "C:\\Games\\GTA"},
        {"C:\\Games\\Viejo\\..\\GTA", "C:\\Games\\GTA"},
        {"D:\\a\\b\\..\\..\\c", "D:\\c"},
        {"C:\\", "C:\\"},
        {"C:/", "C:\\"},
        {"C:\\\\\\", "C:\\"},
        {"C:\\Games\\..", "C:\\"},
        {"C:\\..\\..\\GTA", "C:\\GTA"},
        {"c:/gta/", "c:\\gta"},
        {"\\\\servidor\\juegos\\GTA\\", "\\\\servidor\\juegos\\GTA"},
        {"//servidor/juegos/../GTA", "\\\\servidor\\juegos\\GTA"},
        {"\\GTA\\", "\\GTA"},
        {"juegos/./gta/../GTA", "juegos\\GTA"},
        {"../GTA", "..\\GTA"},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(normalizar_ruta(c.entrada, EstiloRuta::windows), c.salida) << c.entrada;
    }
}

TEST(NormalizarRuta, EstiloPosix) {
    // A backslash is an ordinary character in a POSIX name, so GTA\SA stays a single component.
    const CasoRuta casos[] = {
        {"/home/ana/GTA San Andreas/", "/home/ana/GTA San Andreas"},
        {"/home//ana/./juegos/../GTA", "/home/ana/GTA"},
        {"/", "/"},
        {"/..", "/"},
        {"/juegos/GTA\\SA", "/juegos/GTA\\SA"},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(normalizar_ruta(c.entrada, EstiloRuta::posix), c.salida) << c.entrada;
    }
}

TEST(CodigoAnsi, Windows1252EnAmbosSentidos) {
    // In this code page 80 is the euro sign, 85 the ellipsis and 9F is Ÿ, so these bytes tell it
    // apart from Latin-1, where they are control codes.
    EXPECT_EQ(plataforma::decodificar_ansi("Se\xf1or \x80 \x85 \x9f"), "Señor € … Ÿ");
    EXPECT_EQ(plataforma::codificar_ansi("Señor € … Ÿ"), "Se\xf1or \x80 \x85 \x9f");
    // What the code page lacks, and broken UTF-8, becomes '?'.
    EXPECT_EQ(plataforma::codificar_ansi("日本 😀 \xff! \xc2\x80"), "?? ? ?! ?");
    // Every byte decodes, and encodes back to itself.
    std::string todos;
    for (int b = 0; b < 256; ++b) todos += static_cast<char>(b);
    // Includes NUL and the few bytes to which Windows-1252 assigns no character; those must
    // survive the round trip as well.
    EXPECT_EQ(plataforma::codificar_ansi(plataforma::decodificar_ansi(todos)), todos);
}

}  // namespace
}  // namespace zenth::configuracion
