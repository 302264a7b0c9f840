// The file policy against real files: digests, the hashing limit, the decoy, finding an entry's
// file whatever its letter case.
#include <gtest/gtest.h>

#include <fstream>
#include <chrono>
#include <functional>
#include <thread>

#include <sys/stat.h>

#include "launcher/anticheat/comprobacion.h"
#include "launcher/anticheat/escaneo.h"
#include "launcher/anticheat/monitor.h"
#include "launcher/anticheat/politica.h"
#include "launcher/anticheat/resolucion.h"
#include "launcher/api/launcher_api.h"
#include "launcher/base/sha256.h"
#include "launcher/base/texto.h"
#include "tests/support/carpeta_temporal.h"
#include "tests/support/sin_privilegios.h"

namespace zenth::anticheat {
namespace {

namespace fs = std::filesystem;
using pruebas::CarpetaTemporal;

// Digests are lower-case hex and the tests compare them as whole strings, so calcular_hash_sha256
// has to return that exact form. This one belongs to an empty file, the next to a file holding the
// three bytes abc.
constexpr const char* SHA_VACIO = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
constexpr const char* SHA_ABC = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// Makes a file of an exact length without building its content in memory. resize_file needs a file
// that already exists, so an empty one is created and closed first; the bytes gained by growing it
// read as zeros.
void crear_de_tamano(const fs::path& ruta, std::uintmax_t tamano) {
    std::ofstream(ruta, std::ios::binary).close();
    fs::resize_file(ruta, tamano);
}

TEST(Digest, VectoresConocidos) {
    CarpetaTemporal t;
    struct Caso {
        std::string contenido;
        const char* esperado;
    } casos[] = {
        {"", SHA_VACIO},
        {"abc", SHA_ABC},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        // 122 whole reads and a short one
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    int n = 0;
    for (const auto& c : casos) {
        const auto ruta = t.escribir("f" + std::to_string(n++), c.contenido);
        EXPECT_EQ(calcular_hash_sha256(ruta), std::optional<std::string>(c.esperado)) << c.contenido.size();
    }
}

TEST(Digest, SinValorCuandoNoSePuedeAbrirOLeer) {
    CarpetaTemporal t;
    t.escribir("carpeta/x", "x");
    const auto cerrado = t.escribir("cerrado.dat", "secreto");
    if (!pruebas::hay_modos_de_archivo()) GTEST_SKIP() << "Windows has no file modes: unreadable files are a POSIX case";
    pruebas::cambiar_modo(cerrado, 0);
    EXPECT_EQ(calcular_hash_sha256(t / "no_existe"), std::nullopt);
    EXPECT_EQ(calcular_hash_sha256(t / "carpeta"), std::nullopt);  // opens, but every read fails
    // Mode 0 does not stop a privileged user from reading, so this check is handed to the helper
    // that runs it without those rights.
    pruebas::sin_privilegios_de_archivos([&] { EXPECT_EQ(calcular_hash_sha256(cerrado), std::nullopt); });
}

TEST(Digest, MetodoDelLauncherConRutaDeTexto) {
    CarpetaTemporal t;
    // A space and letters outside ASCII in the name: the path has to survive the trip to text
    // through texto_de_ruta and back to a file inside the launcher method.
    const auto ruta = t.escribir("Carpeta ñ/ŚCRIPT.cs", "abc");
    LauncherAPI api;
    EXPECT_EQ(api.calcular_hash_sha256(texto_de_ruta(ruta)), std::optional<std::string>(SHA_ABC));
    EXPECT_EQ(api.calcular_hash_sha256(texto_de_ruta(t / "falta.cs")), std::nullopt);
}

TEST(Limite, ExactamenteElLimiteSeComparaYUnByteMasPasaSinLeer) {
    // The limit is 30 * 1024 * 1024 = 31457280 bytes and is itself still within bounds. Plain
    // numbers here pin the value; the files below use LIMITE_HASH and would follow it if it
    // changed.
    EXPECT_FALSE(supera_limite_hash(31457280));
    EXPECT_TRUE(supera_limite_hash(31457281));

    CarpetaTemporal t;
    crear_de_tamano(t / "limite.img", LIMITE_HASH);
    crear_de_tamano(t / "grande.img", LIMITE_HASH + 1);
    // Both expected digests are wrong: only the file that is hashed can fail.
    EXPECT_EQ(comprobar_entrada(t.ruta(), "limite.img", SHA_ABC), EstadoEntrada::modificada);
    EXPECT_EQ(comprobar_entrada(t.ruta(), "grande.img", SHA_ABC), EstadoEntrada::intacta);
    // Size exempts a file from the digest but not from existing: once removed, the entry that was
    // just intacta becomes faltante.
    fs::remove(t / "grande.img");
    EXPECT_EQ(comprobar_entrada(t.ruta(), "grande.img", SHA_ABC), EstadoEntrada::faltante);
}

TEST(Comprobacion, VeredictoPorEntrada) {
    CarpetaTemporal t;
    t.escribir("Data/GTA.dat", "abc");
    t.escribir("vacio.txt", "");
    t.escribir("carpeta/dentro", "x");
    // The content matches the digest expected for this entry in the table, so modificada can come
    // just from the file being unreadable: no digest counts as a wrong one.
    const auto cerrado = t.escribir("cerrado.dat", "abc");
    if (!pruebas::hay_modos_de_archivo()) GTEST_SKIP() << "Windows has no file modes: unreadable files are a POSIX case";
    pruebas::cambiar_modo(cerrado, 0);
    struct Caso {
        const char* clave;
        std::string esperado;
        EstadoEntrada estado;
    } casos[] = {
        {"data/gta.dat", SHA_ABC, EstadoEntrada::intacta},
        {"data/gta.dat", std::string("  ") + SHA_VACIO, EstadoEntrada::modificada},
        {"vacio.txt", SHA_VACIO, EstadoEntrada::intacta},
        {"data/otro.dat", SHA_ABC, EstadoEntrada::faltante},
        {"carpeta", SHA_ABC, EstadoEntrada::modificada},  // a folder exists but gives no digest
        {"cerrado.dat", SHA_ABC, EstadoEntrada::modificada},
    };
    pruebas::sin_privilegios_de_archivos([&] {
        for (const auto& c : casos) EXPECT_EQ(comprobar_entrada(t.ruta(), c.clave, c.esperado), c.estado) << c.clave;
    });
}

TEST(Resolucion, EncuentraElArchivoSinDistinguirMayusculas) {
    CarpetaTemporal t;
    // Each file holds a different digit, so on a file system blind to case equal content is enough
    // to prove that the right file was found.
    t.escribir("Data/GTA.dat", "1");
    t.escribir("Models/Sub/Coche.TXD", "2");
    t.escribir("CLEO/ŚCRIPT.CS", "3");
    struct Caso {
        const char* clave;
        const char* encontrado;  // relative to the folder; nullptr: not found
    } casos[] = {
        {"data/gta.dat", "Data/GTA.dat"},
        {"Data/GTA.dat", "Data/GTA.dat"},
        {"models/sub/coche.txd", "Models/Sub/Coche.TXD"},
        {"cleo/ścript.cs", "CLEO/ŚCRIPT.CS"},
        {"/data//gta.dat", "Data/GTA.dat"},  // empty components are ignored: still inside the folder
        {"data/falta.dat", nullptr},
        {"nada/gta.dat", nullptr},
    };
    for (const auto& c : casos) {
        const auto ruta = resolver_ruta_entrada(t.ruta(), c.clave);
        if (c.encontrado == nullptr) {
            EXPECT_FALSE(fs::exists(ruta)) << c.clave;
        } else if (pruebas::distingue_mayusculas()) {
            // Where case matters the result must carry the spelling on disk, since data/gta.dat
            // would open nothing beside Data/GTA.dat. ruta_utf8 is needed for the expected name
            // because one of them is not ASCII.
            EXPECT_EQ(ruta, t / ruta_utf8(c.encontrado)) << c.clave;
        } else {
            // The file system finds it by itself, under whatever spelling: the same file.
            EXPECT_EQ(pruebas::leer_archivo(ruta), pruebas::leer_archivo(t / ruta_utf8(c.encontrado))) << c.clave;
        }
    }
}

TEST(Resolucion, GanaElHermanoConElMismoCaso) {
    if (!pruebas::distingue_mayusculas()) GTEST_SKIP() << "no twin names on a file system blind to case";
    CarpetaTemporal t;
    t.escribir("Data/GTA.dat", "1");
    t.escribir("Data/gta.dat", "2");
    t.escribir("data/GTA.DAT", "3");
    t.escribir("DATA/x.ide", "4");
    t.escribir("Data/x.ide", "5");
    // The match is made from the left, one component at a time: data is an exact folder and wins,
    // although the exact file name gta.dat exists under Data. Inside data just GTA.DAT is left to
    // take.
    EXPECT_EQ(resolver_ruta_entrada(t.ruta(), "data/gta.dat"), t / "data" / "GTA.DAT");
    EXPECT_EQ(resolver_ruta_entrada(t.ruta(), "Data/gta.dat"), t / "Data" / "gta.dat");
    // Neither "DATA" nor "Data" is written "dATA": the smallest name is taken, every time.
    EXPECT_EQ(resolver_ruta_entrada(t.ruta(), "dATA/X.IDE"), t / "DATA" / "x.ide");
}

TEST(Resolucion, CarpetasGemelasQueWindowsFundiriaEnUna) {
    if (!pruebas::distingue_mayusculas()) GTEST_SKIP() << "no twin names on a file system blind to case";
    CarpetaTemporal t;
    t.escribir("data/a.dat", "1");
    t.escribir("Data/Paths/b.dat", "2");
    t.escribir("DATA/c.dat", "3");
    EXPECT_EQ(resolver_ruta_entrada(t.ruta(), "data/a.dat"), t / "data" / "a.dat");
    // The exact folder data exists but has no Paths, so the search must go on to its twins instead
    // of stopping at the first match: Data leads to Paths/b.dat, and for the next key DATA leads
    // to c.dat.
    EXPECT_EQ(resolver_ruta_entrada(t.ruta(), "data/paths/b.dat"), t / "Data" / "Paths" / "b.dat");
    EXPECT_EQ(resolver_ruta_entrada(t.ruta(), "data/c.dat"), t / "DATA" / "c.dat");
    EXPECT_FALSE(fs::exists(resolver_ruta_entrada(t.ruta(), "data/paths/d.dat")));
}

TEST(Senuelo, SiempreLosMismos27BytesYNuncaAtravesDeUnEnlace) {
    CarpetaTemporal t;
    // The return value is the error: nullopt means the decoy was written, a string says what went
    // wrong.
    EXPECT_EQ(escribir_senuelo(t.ruta()), std::nullopt);
    EXPECT_EQ(pruebas::leer_archivo(t / "zenth_token.bin"), std::string(TEXTO_SENUELO));
    EXPECT_EQ(fs::file_size(t / "zenth_token.bin"), 27u);

    // The old content is longer than the decoy, so a write that did not cut the file short would
    // leave a tail behind.
    t.escribir("zenth_token.bin", "otro contenido mucho mas largo\n");
    EXPECT_EQ(escribir_senuelo(t.ruta()), std::nullopt);
    EXPECT_EQ(pruebas::leer_archivo(t / "zenth_token.bin"), std::string(TEXTO_SENUELO));

    if (pruebas::hay_enlaces_simbolicos()) {
        // The link points out of the folder: following it would overwrite victima, while the right
        // result is a regular file in place of the link.
        CarpetaTemporal fuera;
        const auto victima = fuera.escribir("importante.txt", "no tocar");
        fs::remove(t / "zenth_token.bin");
        pruebas::crear_enlace(victima, t / "zenth_token.bin");
        EXPECT_EQ(escribir_senuelo(t.ruta()), std::nullopt);
        EXPECT_EQ(pruebas::leer_archivo(victima), "no tocar");
        EXPECT_FALSE(fs::is_symlink(t / "zenth_token.bin"));
        EXPECT_EQ(pruebas::leer_archivo(t / "zenth_token.bin"), std::string(TEXTO_SENUELO));
    }

    // A folder of that name cannot be replaced by a file: a failure, described.
    CarpetaTemporal otra;
    fs::create_directory(otra / "zenth_token.bin");
    const auto error = escribir_senuelo(otra.ruta());
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(error->find("zenth_token.bin"), std::string::npos) << *error;
}

// The scan's decoy step and the monitor's decoy test judge the name alike: whatever the scan leaves
// in place, the monitor finds. What the scan leaves alone stays as it was; a link that leads nowhere
// gives way to the decoy itself.
TEST(Senuelo, LoQueElEscaneoDejaLoEncuentraElMonitor) {
    enum class Queda { intacto, senuelo };
    struct Caso {
        const char* que;
        std::function<void(const CarpetaTemporal&, const fs::path& fuera)> preparar;
        Queda queda;
    } casos[] = {
        {"nothing", [](auto&, auto&) {}, Queda::senuelo},
        {"the player's own file", [](auto& t, auto&) { t.escribir("zenth_token.bin", "del jugador"); }, Queda::intacto},
        {"a folder", [](auto& t, auto&) { fs::create_directory(t / "zenth_token.bin"); }, Queda::intacto},
        {"a link to a file that exists",
         [](auto& t, auto& fuera) { pruebas::crear_enlace(fuera / "existe.bin", t / "zenth_token.bin"); }, Queda::intacto},
        {"a link to nothing",
         [](auto& t, auto& fuera) { pruebas::crear_enlace(fuera / "no_existe.bin", t / "zenth_token.bin"); },
         Queda::senuelo},
        {"a link into a folder that does not exist",
         [](auto& t, auto&) { pruebas::crear_enlace("no/hay/carpeta", t / "zenth_token.bin"); }, Queda::senuelo},
        {"a link to itself",
         [](auto& t, auto&) { pruebas::crear_enlace("zenth_token.bin", t / "zenth_token.bin"); }, Queda::senuelo},
        {"the name in other letters", [](auto& t, auto&) { t.escribir("ZENTH_TOKEN.BIN", "del jugador"); },
         Queda::intacto},
        {"a link to nothing in other letters",
         [](auto& t, auto& fuera) { pruebas::crear_enlace(fuera / "no_existe.bin", t / "Zenth_Token.bin"); },
         Queda::senuelo},
    };
    // Shared by the cases and checked after the loop, so a write through a link into this folder
    // in one case would show up there.
    CarpetaTemporal fuera;
    fuera.escribir("existe.bin", "fuera");
    for (const auto& c : casos) {
        SCOPED_TRACE(c.que);
        // The wording of que decides this: a new case that makes a link must begin its text with
        // "a link", or it will run where links cannot be made.
        if (std::string_view(c.que).starts_with("a link") && !pruebas::hay_enlaces_simbolicos()) continue;
        CarpetaTemporal t;
        c.preparar(t, fuera.ruta());
        // Directory iteration has no fixed order, yet the two lists can be compared as they are
        // because the intacto cases put a single entry in the folder. A case with several entries
        // would need sorting first.
        std::vector<std::pair<std::string, bool>> antes;  // name, is a link
        for (const auto& e : fs::directory_iterator(t.ruta()))
            antes.emplace_back(e.path().filename().string(), e.is_symlink());

        EXPECT_EQ(asegurar_senuelo(t.ruta()), std::nullopt);
        EXPECT_TRUE(senuelo_presente(t.ruta()));
        // With an empty whitelist nothing vouches for the entry, and still the in-game inspection
        // must report nothing: neither the decoy nor what the scan spared may count as a finding.
        EXPECT_EQ(inspeccionar_carpeta_en_partida(t.ruta(), MapaWhitelist{}), std::nullopt);

        if (c.queda == Queda::senuelo) {
            // symlink_status looks at the entry itself; plain status would follow a link and
            // accept one that leads to a regular file.
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(t / "zenth_token.bin")));
            EXPECT_EQ(pruebas::leer_archivo(t / "zenth_token.bin"), std::string(TEXTO_SENUELO));
        } else {
            std::vector<std::pair<std::string, bool>> despues;
            for (const auto& e : fs::directory_iterator(t.ruta()))
                despues.emplace_back(e.path().filename().string(), e.is_symlink());
            EXPECT_EQ(despues, antes) << "left untouched, no second decoy beside it";
        }
    }
    EXPECT_EQ(pruebas::leer_archivo(fuera / "existe.bin"), "fuera");
    EXPECT_FALSE(fs::exists(fuera / "no_existe.bin")) << "never written through a link";
}

}  // namespace
}  // namespace zenth::anticheat
