// The walk over the game folder: order, links, folders that cannot be listed, names that are not
// UTF-8, entries that vanish.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include <sys/stat.h>

#include "launcher/anticheat/comprobacion.h"
#include "launcher/anticheat/recorrido.h"
#include "tests/support/carpeta_temporal.h"
#include "tests/support/sin_privilegios.h"

namespace zenth::anticheat {
namespace {

namespace fs = std::filesystem;
using pruebas::CarpetaTemporal;

// Builds real folder trees and checks what the walk hands to its visitor: which files, in what
// order, and which of them are marked as links. recorrer gathers the visited entries and relativas
// reduces them to relative paths that can be compared. Sibling order is left to the system, so the
// tests sort the results, use a map, or compare positions. The last two tests give such folders to
// the search for unauthorised files, together with whitelist maps of known content.
std::vector<EntradaRecorrido> recorrer(const fs::path& raiz) {
    std::vector<EntradaRecorrido> vistas;
    // The visitor always accepts, so the walk has to report completion. This must stay an EXPECT,
    // because ASSERT macros need a function that returns void. Tests that call this helper on
    // unreadable or missing folders thereby also require those walks to count as complete.
    EXPECT_TRUE(recorrer_archivos(raiz, [&](const EntradaRecorrido& e) {
        vistas.push_back(e);
        return true;
    }));
    return vistas;
}

std::vector<std::string> relativas(const std::vector<EntradaRecorrido>& vistas) {
    std::vector<std::string> out;
    // The generic form uses "/" on every platform, so one spelling of the expected paths is
    // enough.
    for (const auto& e : vistas) out.push_back(e.relativa.generic_string());
    return out;
}

TEST(Recorrido, ArchivosDeCadaCarpetaAntesQueLosDeSusSubcarpetas) {
    CarpetaTemporal t;
    for (const char* f : {"b.txt", "a.txt", ".oculto", "uno/x.txt", "uno/hondo/y.txt", "uno/hondo/z.txt",
                          "dos/w.txt", ".carpeta_oculta/o.asi"}) {
        t.escribir(f, "x");
    }
    // An empty folder must yield no entry: the eight files written above are the whole expected
    // count.
    fs::create_directory(t / "vacia");
    const auto vistas = recorrer(t.ruta());
    const auto rutas = relativas(vistas);
    // Fatal on purpose: the iterator arithmetic on the next statement needs at least three
    // elements.
    ASSERT_EQ(rutas.size(), 8u);

    // The root's own three files come first, in whatever order the system lists them.
    std::vector<std::string> raiz(rutas.begin(), rutas.begin() + 3);
    std::sort(raiz.begin(), raiz.end());
    EXPECT_EQ(raiz, (std::vector<std::string>{".oculto", "a.txt", "b.txt"}));

    // Each subfolder is walked whole, its own files before its subfolder's.
    const auto pos = [&](const std::string& r) { return std::find(rutas.begin(), rutas.end(), r) - rutas.begin(); };
    EXPECT_LT(pos("uno/x.txt"), pos("uno/hondo/y.txt"));
    // The two files in uno/hondo may come in either order but must be neighbours, with nothing
    // between them.
    EXPECT_EQ(std::abs(pos("uno/hondo/y.txt") - pos("uno/hondo/z.txt")), 1);
    // uno holds three files, so its walk fills this position and the next two. If x.txt is at 3,
    // y.txt and z.txt take 4 and 5, and dos/w.txt must be at 6 or 7; a position inside that span
    // would mean two subfolders were interleaved.
    const auto inicio_uno = pos("uno/x.txt");
    for (const char* otro : {"dos/w.txt", ".carpeta_oculta/o.asi"}) {
        EXPECT_TRUE(pos(otro) < inicio_uno || pos(otro) > inicio_uno + 2) << otro;
    }
    for (const auto& e : vistas) {
        // The full path must be exactly the root joined with the relative one, since callers open
        // the first and judge the second.
        EXPECT_EQ(e.ruta, t / e.relativa);
        EXPECT_EQ(e.nombre, e.relativa.filename().string());
        EXPECT_FALSE(e.es_enlace);
    }
}

TEST(Recorrido, NoSigueEnlacesACarpetasYEntregaLosDemasComoEnlaces) {
    if (!pruebas::hay_enlaces_simbolicos()) GTEST_SKIP() << "this system cannot create symbolic links";
    CarpetaTemporal t, fuera;
    fuera.escribir("secreto.asi", "x");
    t.escribir("real.txt", "x");
    t.escribir("sub/dentro.txt", "x");
    // A link to a folder must produce no entry of its own, and nothing beneath it may appear, so
    // secreto.asi stays out of the result.
    pruebas::crear_enlace_carpeta(fuera.ruta(), t / "enlace_fuera");
    pruebas::crear_enlace_carpeta(t / "sub", t / "enlace_sub");  // would visit sub twice
    pruebas::crear_enlace(t / "real.txt", t / "enlace_archivo.asi");
    // The target is missing, yet the link is still expected as an entry: reporting it cannot
    // depend on resolving it.
    pruebas::crear_enlace(t / "no_existe", t / "colgante.dll");

    std::map<std::string, bool> vistas;  // relative path -> is a link
    // Keys are paths as walked, so following enlace_sub would show up as an extra key,
    // enlace_sub/dentro.txt, and not be hidden by sub/dentro.txt.
    for (const auto& e : recorrer(t.ruta())) vistas[e.relativa.generic_string()] = e.es_enlace;
    EXPECT_EQ(vistas, (std::map<std::string, bool>{
                          {"real.txt", false},
                          {"sub/dentro.txt", false},
                          {"enlace_archivo.asi", true},
                          {"colgante.dll", true},
                      }));
}

TEST(Recorrido, CarpetaQueNoSePuedeListarSeSaltaEnSilencio) {
    CarpetaTemporal t;
    t.escribir("antes.txt", "x");
    t.escribir("cerrada/trampa.asi", "x");
    t.escribir("cerrada/sub/otra.asi", "x");
    t.escribir("abierta/bien.txt", "x");
    if (!pruebas::hay_modos_de_archivo()) GTEST_SKIP() << "Windows has no file modes: unreadable files are a POSIX case";
    pruebas::cambiar_modo(t / "cerrada", 0);
    std::vector<std::string> rutas;
    // Mode 0 does not stop a process that has root's file powers, so the walk has to run with them
    // dropped. The result leaves the callback through the captured vector.
    pruebas::sin_privilegios_de_archivos([&] { rutas = relativas(recorrer(t.ruta())); });
    std::sort(rutas.begin(), rutas.end());
    EXPECT_EQ(rutas, (std::vector<std::string>{"abierta/bien.txt", "antes.txt"}));
    // With root's powers the same folder is listed: the skip above came from the failed listing.
    EXPECT_EQ(recorrer(t.ruta()).size(), 4u);
}

TEST(Recorrido, RaizInexistenteOQueEsUnArchivo) {
    CarpetaTemporal t;
    const auto archivo = t.escribir("archivo.txt", "x");
    // Neither a missing root nor a plain file as root is an error: there are no entries, and
    // recorrer still expects the walk to return true.
    EXPECT_TRUE(recorrer(t / "no_existe").empty());
    EXPECT_TRUE(recorrer(archivo).empty());
}

TEST(Recorrido, ElVisitantePuedeParar) {
    CarpetaTemporal t;
    for (const char* f : {"a", "b", "c/d", "c/e"}) t.escribir(f, "x");
    int vistas = 0;
    // The first visit gives 1 < 2 and continues; the second gives 2 < 2, which is false and stops
    // the walk. The count must then stay at 2 although four files exist, and the false return
    // tells the caller the walk was cut short.
    EXPECT_FALSE(recorrer_archivos(t.ruta(), [&](const EntradaRecorrido&) { return ++vistas < 2; }));
    EXPECT_EQ(vistas, 2);
}

TEST(Recorrido, SobreviveAEntradasQueDesaparecen) {
    CarpetaTemporal t;
    for (const char* f : {"a.txt", "b.txt", "c.txt", "uno/x.txt", "uno/sub/y.txt", "dos/z.txt"}) t.escribir(f, "x");
    std::vector<std::string> rutas;
    const bool completo = recorrer_archivos(t.ruta(), [&](const EntradaRecorrido& e) {
        rutas.push_back(e.relativa.generic_string());
        // The first visit wipes out everything else, files and folders alike.
        if (rutas.size() == 1) {
            // The file being visited is removed too. remove_all on a path that no longer exists is
            // not an error.
            for (const char* f : {"a.txt", "b.txt", "c.txt", "uno", "dos"}) fs::remove_all(t / f);
        }
        return true;
    });
    // Subfolders that vanished before being listed do not make the walk incomplete; only the
    // visitor returning false does so in these tests.
    EXPECT_TRUE(completo);
    // The root's listing was complete before the first visit; the subfolders were gone before it.
    std::sort(rutas.begin(), rutas.end());
    EXPECT_EQ(rutas, (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
}

TEST(Recorrido, NombresQueNoSonUtf8SeJuzganPorSusBytes) {
    // The condition is known at compile time, but a test body is not a template, so the code below
    // must still compile where file names are wide.
    if constexpr (std::is_same_v<fs::path::value_type, wchar_t>)
        GTEST_SKIP() << "file names are UTF-16 here: none is invalid UTF-8";
    CarpetaTemporal t;
    // The literal is split because a hex escape takes as many hex digits as follow: without the
    // break, the C of CHEAT would be read as part of \xfe.
    const std::string raro = "\xff\xfe" "CHEAT.ASI";
    t.escribir(fs::path("sub") / raro, "x");
    // Byte C3 opens a two-byte UTF-8 sequence, but 28 is not a continuation byte, so the name is
    // invalid in its middle rather than at its start.
    t.escribir(fs::path("sub") / "\xc3\x28.txt", "x");
    const auto vistas = recorrer(t.ruta());
    ASSERT_EQ(vistas.size(), 2u);
    std::vector<std::string> nombres{vistas[0].nombre, vistas[1].nombre};
    std::sort(nombres.begin(), nombres.end());
    // std::string compares bytes as unsigned values, so C3 sorts before FF whatever the signedness
    // of char.
    EXPECT_EQ(nombres, (std::vector<std::string>{"\xc3\x28.txt", raro}));

    // With an empty whitelist the .asi file is the finding and the .txt is passed over, so the
    // result does not depend on listing order.
    const auto hallado = buscar_archivo_no_autorizado(t.ruta(), MapaWhitelist{});
    ASSERT_TRUE(hallado.has_value());
    EXPECT_EQ(hallado->nombre, raro);
    // Normalising lowers the ASCII letters and leaves the bytes FF FE as they are. The whitelist
    // key inserted below must have this same form to match.
    EXPECT_EQ(ruta_relativa_normalizada(hallado->relativa), "sub/\xff\xfe" "cheat.asi");

    MapaWhitelist permitido;
    permitido.insertar("sub/\xff\xfe" "cheat.asi", "00");
    EXPECT_FALSE(buscar_archivo_no_autorizado(t.ruta(), permitido).has_value());
}

TEST(BusquedaNoAutorizados, SoloCuentaLoQueNoEstaExentoNiEnLaWhitelist) {
    CarpetaTemporal t;
    // None of these may be reported. x.asi.bak and the bare .asi contain the suffix without being
    // a named .asi file, and Data/GTA.dat is covered by the lower-case key inserted below.
    for (const char* f : {"gta_sa.exe", "gta_sa.set", "modloader/coches/x.dff", "data/carcols.dat",
                          "audio/sfx/a.asi", "zenth_token.bin", "models/pcbtns.txd", "Data/GTA.dat",
                          "readme.txt", "x.asi.bak", ".asi"}) {
        t.escribir(f, "x");
    }
    MapaWhitelist mapa;
    mapa.insertar("data/gta.dat", "00");
    EXPECT_FALSE(buscar_archivo_no_autorizado(t.ruta(), mapa).has_value());

    // Everything written earlier was just shown to pass, so this file is the one possible finding.
    t.escribir("CLEO/Script.CS", "x");
    const auto hallado = buscar_archivo_no_autorizado(t.ruta(), mapa);
    ASSERT_TRUE(hallado.has_value());
    // The reported name keeps the spelling on disk, although the whitelist is matched in lower
    // case.
    EXPECT_EQ(hallado->nombre, "Script.CS");
    EXPECT_EQ(hallado->ruta, t / "CLEO" / "Script.CS");
    // The digest "00" is not that of the file's content, so acceptance here rests on the key
    // alone.
    mapa.insertar("cleo/script.cs", "00");
    EXPECT_FALSE(buscar_archivo_no_autorizado(t.ruta(), mapa).has_value());
}

}  // namespace
}  // namespace zenth::anticheat
