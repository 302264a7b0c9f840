// The file policy's pure rules: lower-casing, exemption, the extension rule, the whitelist map.
#include <gtest/gtest.h>

#include "launcher/anticheat/politica.h"
#include "launcher/base/texto.h"

namespace zenth::anticheat {
namespace {

namespace fs = std::filesystem;

// Judges a file given by its relative path as the walk would list it.
bool exento(const std::string& relativa) {
    const fs::path ruta = ruta_utf8(relativa);
    // The name goes in with its own case and the path goes in lower-cased with forward slashes:
    // "MODELS/PCBTNS.TXD" is judged as the name "PCBTNS.TXD" and the path "models/pcbtns.txd".
    return es_archivo_exento(texto_de_ruta(ruta.filename()), ruta_relativa_normalizada(ruta));
}

// The normalized path is also the key looked up in the map, so the map has to be built with
// lower-cased keys, as mapa_con does.
bool no_autorizado(const std::string& relativa, const MapaWhitelist& mapa) {
    const fs::path ruta = ruta_utf8(relativa);
    return es_archivo_no_autorizado(texto_de_ruta(ruta.filename()), ruta_relativa_normalizada(ruta), mapa);
}

// The same digest serves for each row because the rule under test receives a name, a path and the
// map, but no file content to compare. Starting from json::array() keeps an empty list of names a
// JSON array; a default json would be null.
MapaWhitelist mapa_con(std::initializer_list<const char*> nombres) {
    json filas = json::array();
    for (const char* n : nombres) filas.push_back({{"file_name", n}, {"file_hash", "00"}});
    return construir_whitelist(filas, true);
}

TEST(Minusculas, UsaLaCorrespondenciaUnicodeCompletaYNoRompeBytesSueltos) {
    struct Caso {
        std::string entrada, esperado;
    } casos[] = {
        {"GTA_SA.EXE", "gta_sa.exe"},
        {"CLEO/ŚCRIPT.CS", "cleo/ścript.cs"},
        {"ÄÖÜ ÑANDÚ", "äöü ñandú"},
        {"ΟΔΟΣ", "οδος"},                 // final sigma, as a full mapping gives it
        {"\u1E9E", "ß"},                  // capital sharp s
        {"\u212A", "k"},                  // the Kelvin sign lowers to ASCII
        {"İ", "i\u0307"},                 // one character becomes two
        {"\xff" "ABC\xfe.ASI", "\xff" "abc\xfe.asi"},  // not UTF-8: A to Z only, other bytes kept
        {"\xc3\x28.DLL", "\xc3\x28.dll"},
        {"", ""},
    };
    for (const auto& c : casos) EXPECT_EQ(minusculas(c.entrada), c.esperado) << c.entrada;
}

TEST(Exencion, CasosExentos) {
    // Some rules look at the name in whichever folder it lies, others at where the path begins.
    // Under audio/ even radio.asi is exempt, while under modloader/ the ending still has to be
    // that of a resource.
    const char* casos[] = {
        "GTA_SA.SET", "cleo/GTA_SA.SET", "gta.set", "x/y/Gta.Set",           // ignored names, any folder
        "Save.CFG", "crash.dmp", "modloader/log/server.LOG", ".log", "a.set",  // excluded endings
        "sampaux3.ttf", "deep/folder/SAMPAUX3.TTF", "gtaweap3.ttf", "plugins/modloader.asi",
        "zenth_token.bin", "sub/ZENTH_TOKEN.BIN", "models/pcbtns.txd", "MODELS/PCBTNS.TXD",
        "modloader/cars/car.dff", "Modloader/Cars/Infernus.DFF", "modloader/a/b/c/skin.TXD",
        "modloader/x.wav", "modloader/maps/loading.jpg",                       // modloader resources
        "data/carcols.dat", "other/vehicles.ide", "handling.cfg", "x/CARMODS.DAT",  // data files
        "audio/SFX/GENRL", "Audio/streams/radio.asi", "anything/sound.SFX",    // sound banks
    };
    for (const char* c : casos) EXPECT_TRUE(exento(c)) << c;
}

TEST(Exencion, CasosNoExentos) {
    // Near misses of the exempt cases: pcbtns.txd one folder too deep, modloader below another
    // folder, a folder that merely starts with "audio", and an excluded ending followed by .bak.
    const char* casos[] = {
        "data/gta.dat", "modloader/cars/plugin.asi", "cars/car.dff", "other/pcbtns.txd",
        "models/sub/pcbtns.txd", "modloader.dff", "x/modloader/car.dff", "audio", "audiox/file.wav",
        "cleo/ŚCRIPT.CS", "gta_sa.exe", "samp.dll", "gta_sa.set.bak", "log.txt",
    };
    for (const char* c : casos) EXPECT_FALSE(exento(c)) << c;
}

// The path may also be passed as a callable, which spares the walk the cost of normalizing it for
// files settled by name. The counter proves both halves: two names decided without a call, then
// exactly one call for x.asi.
TEST(Exencion, LaRutaRelativaSoloSeConstruyeSiLasPruebasDeNombreNoDecidieron) {
    int construida = 0;
    const auto relativa = [&] {
        ++construida;
        return std::string("sub/x.asi");
    };
    EXPECT_TRUE(es_archivo_exento("GTA.SET", relativa));
    EXPECT_TRUE(es_archivo_exento("debug.log", relativa));
    EXPECT_EQ(construida, 0);
    EXPECT_FALSE(es_archivo_exento("x.asi", relativa));
    EXPECT_EQ(construida, 1);
}

// The last dot starts the extension, except that dots leading the name do not count: ".hidden.lua"
// gives ".lua", but ".asi" and "..dll" give nothing. A trailing dot yields "." alone, which
// matches no restricted extension.
TEST(ReglaDeExtension, ExtensionDelNombre) {
    struct Caso {
        const char* nombre;
        const char* esperada;
    } casos[] = {
        {"plugin.ASI", ".asi"}, {".asi", ""},       {"..dll", ""},          {"...", ""},
        {"x.", "."},            {"noext", ""},      {"a.asi.bak", ".bak"},  {".hidden.lua", ".lua"},
        {"ŚCRIPT.ĆS", ".ćs"},   {"a..cs", ".cs"},   {"\xff.ZIP", ".zip"},
    };
    for (const auto& c : casos) EXPECT_EQ(extension(c.nombre), c.esperada) << c.nombre;
}

TEST(ReglaDeExtension, NoAutorizadoSoloConExtensionRestringidaFueraDeLaWhitelist) {
    const MapaWhitelist vacio = mapa_con({});
    // The spellings differ on purpose from those of the judged files: "CLEO\\SCRIPT.cs" is stored
    // as "cleo/script.cs", the same key that "cleo/Script.CS" normalizes to.
    const MapaWhitelist lista = mapa_con({"CLEO\\SCRIPT.cs", "cleo/ŚCRIPT.CS", "data/gta.dat", "d3d9.dll"});
    struct Caso {
        const char* relativa;
        // Expected answer with the empty map, where the extension alone decides.
        bool sin_whitelist;
        bool con_whitelist;
    } casos[] = {
        {"cleo/Script.CS", true, false},   // whitelisted in another case and separator
        {"cleo/ŚCRIPT.CS", true, false},   // Unicode case on both sides
        {"cleo/ścript.cs", true, false},
        {"data/gta.dat", true, false},
        {"D3D9.DLL", true, false},
        {"other/d3d9.dll", true, true},    // the key is a path, not a name
        {"x.LUAC", true, true},
        {"pack.rar", true, true},
        {".asi", false, false},            // no extension at all
        {"..dll", false, false},
        {"x.", false, false},
        {"plugin.asi.bak", false, false},
        {"readme.txt", false, false},
        {"gta_sa.exe", false, false},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(no_autorizado(c.relativa, vacio), c.sin_whitelist) << c.relativa;
        EXPECT_EQ(no_autorizado(c.relativa, lista), c.con_whitelist) << c.relativa;
    }
}

TEST(RutaRelativa, DesdeLaCarpetaYDesdeElRecorrido) {
    const fs::path carpeta = "/juegos/GTA San Andreas";
    EXPECT_EQ(ruta_relativa_normalizada(carpeta, carpeta / "Modloader" / "Cars" / "Infernus.DFF"),
              "modloader/cars/infernus.dff");
    // A trailing separator on the folder must not change the result.
    EXPECT_EQ(ruta_relativa_normalizada(fs::path("/juegos/GTA San Andreas/"), carpeta / "GTA_SA.EXE"), "gta_sa.exe");
    // The one-argument form takes a path that is already relative and normalizes it in the same
    // way.
    EXPECT_EQ(ruta_relativa_normalizada(fs::path("Cleo") / ruta_utf8("ŚCRIPT.CS")), "cleo/ścript.cs");
    // A POSIX name may hold a backslash; like every path it is then read as a separator.
    EXPECT_EQ(ruta_relativa_normalizada(fs::path("A\\B.ASI")), "a/b.asi");
}

TEST(Whitelist, DuplicadosPorMayusculasYSeparador) {
    const json filas = {
        {{"file_name", "Data\\GTA.dat"}, {"file_hash", "h1"}},
        {{"file_name", "x.txd"}, {"file_hash", "h2"}},
        {{"file_name", "data/gta.DAT"}, {"file_hash", "h3"}},
        {{"file_name", "Data/GTA.dat"}, {"file_hash", "h4"}, {"extra", 5}},
    };
    using V = std::vector<MapaWhitelist::Entrada>;
    // Rows 1, 3 and 4 fold to one key, so its digest goes from h1 to h3 to h4: the last row wins,
    // but the entry keeps the position of the first.
    const auto minus = construir_whitelist(filas, true);
    // The extra parentheses around V{...} keep the preprocessor from splitting the macro argument
    // at the commas inside the braces.
    EXPECT_EQ(V(minus.begin(), minus.end()), (V{{"data/gta.dat", "h4"}, {"x.txd", "h2"}}));
    // Without lower-casing, separators are still unified: rows 1 and 4 share "Data/GTA.dat", while
    // row 3 differs in case and stays a separate entry.
    const auto con_caso = construir_whitelist(filas, false);
    EXPECT_EQ(V(con_caso.begin(), con_caso.end()),
              (V{{"Data/GTA.dat", "h4"}, {"x.txd", "h2"}, {"data/gta.DAT", "h3"}}));
    ASSERT_NE(minus.buscar("data/gta.dat"), nullptr);
    EXPECT_EQ(*minus.buscar("data/gta.dat"), "h4");
    // The lookup compares keys exactly, so the caller has to normalize the path first.
    EXPECT_EQ(minus.buscar("Data/GTA.dat"), nullptr);
}

TEST(Whitelist, ClavesSinRetocarYDigestsRecortadosEnMinusculas) {
    const json filas = {
        {{"file_name", " /Raro/../x.asi "}, {"file_hash", " \t\n BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD \r\n"}},
    };
    const auto mapa = construir_whitelist(filas, true);
    ASSERT_EQ(mapa.size(), 1u);
    // Keys are lower-cased but not trimmed, and ".." is not resolved; only digests lose their
    // surrounding whitespace.
    EXPECT_EQ(mapa.begin()->first, " /raro/../x.asi ");
    // The digest of "abc": an upper-case padded expected digest matches the computed one.
    EXPECT_TRUE(digest_coincide(std::string("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"),
                                mapa.begin()->second));
    // Having no computed digest counts as a mismatch, whatever the list expects.
    EXPECT_FALSE(digest_coincide(std::nullopt, mapa.begin()->second));
}

TEST(Whitelist, UnaFilaMalaInutilizaTodaLaLista) {
    const json buena = {{"file_name", "gta_sa.exe"}, {"file_hash", "aa"}};
    const json malas[] = {
        "gta_sa.exe",
        42,
        nullptr,
        json::array({"a", "b"}),
        {{"file_name", "a.dat"}},
        {{"file_hash", "aa"}},
        {{"file_name", 7}, {"file_hash", "aa"}},
        {{"file_name", "a.dat"}, {"file_hash", nullptr}},
        {{"file_name", json::array({"a"})}, {"file_hash", "aa"}},
        {{"file_name", "a.dat"}, {"file_hash", 123}},
    };
    for (const auto& mala : malas) {
        // The bad row sits between two good ones, so checking just the first or the last row would
        // not be enough to throw.
        const json filas = {buena, mala, buena};
        EXPECT_THROW(construir_whitelist(filas, true), ErrorWhitelist) << mala.dump();
        EXPECT_THROW(construir_whitelist(filas, false), ErrorWhitelist) << mala.dump();
    }
    try {
        construir_whitelist(json{buena, {{"file_name", "a.dat"}}}, true);
    } catch (const ErrorWhitelist& e) {
        // Rows are counted from one in the message: the row without a digest has index 1 and is
        // reported as "fila 2".
        EXPECT_NE(std::string(e.what()).find("fila 2"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("file_hash"), std::string::npos) << e.what();
    }
}

TEST(Whitelist, DatosQueNoSonUnaLista) {
    // The first value is a single well-formed row that is not wrapped in a list, and it is refused
    // like the scalars.
    const json datos[] = {json{{"file_name", "a"}, {"file_hash", "b"}}, "texto", 5, true};
    for (const auto& d : datos) EXPECT_THROW(construir_whitelist(d, true), ErrorWhitelist) << d.dump();
    EXPECT_TRUE(construir_whitelist(json::array(), true).empty());
}

// This check separates a download that brought nothing from data that arrived but may be
// malformed. A text or a number counts as obtained here and is then refused by
// construir_whitelist. whitelist_del_monitor shows the same split: it stays quiet for the first
// kind and prints an error line for the second.
TEST(Whitelist, ValoresVaciosOFalsosSonUnaDescargaFallida) {
    const std::optional<json> fallidos[] = {std::nullopt, json(nullptr), false, 0, 0.0, "", json::array(),
                                            json::object()};
    for (const auto& v : fallidos) EXPECT_TRUE(whitelist_no_obtenida(v)) << (v ? v->dump() : "sin valor");
    const std::optional<json> obtenidos[] = {json::array({json::object()}), json{{"a", 1}}, "x", 1, -0.5, true};
    for (const auto& v : obtenidos) EXPECT_FALSE(whitelist_no_obtenida(v)) << v->dump();
}

TEST(Progreso, PorcentajeConDivisionEnDobleYFraccionCortada) {
    // The division comes before the multiplication: 145 / 250 is slightly under 0.58 as a double,
    // times 100 gives 57.99999999999999, and cutting the fraction leaves 57. Multiplying first, or
    // rounding, would give 58.
    EXPECT_EQ(porcentaje_progreso(145, 250), 57);
    EXPECT_EQ(porcentaje_progreso(5, 7), 71);
    EXPECT_EQ(porcentaje_progreso(4, 7), 57);
    EXPECT_EQ(porcentaje_progreso(1, 1), 100);
}

}  // namespace
}  // namespace zenth::anticheat
