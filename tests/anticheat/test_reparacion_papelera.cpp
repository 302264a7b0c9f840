// Where the repair's cleaning walk sends what it removes on Linux: the freedesktop.org trash, real
// folders and files, the test's own $XDG_DATA_HOME; and the support log's account of the repair.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>

#include "launcher/anticheat/politica.h"
#include "launcher/anticheat/reparacion.h"
#include "launcher/api/launcher_api.h"
#include "launcher/base/texto.h"
#include "launcher/platform/papelera.h"
#include "tests/launcher/registro_activo.h"
#include "tests/support/carpeta_temporal.h"
#include "tests/support/servicio_prueba.h"
#include "tests/support/ventana_grabadora.h"
#include "tools/servicio_referencia/cripto.h"

namespace zenth {
namespace {

namespace fs = std::filesystem;
using pruebas::leer_archivo;

// $XDG_DATA_HOME pointed at a folder for one test, and back afterwards.
class DatosUsuario {
public:
    // The old value is copied into a string because the pointer from getenv may stop being valid
    // once setenv changes the variable. The change holds for the whole process, so two of these
    // must be nested, not interleaved.
    explicit DatosUsuario(const fs::path& carpeta) {
        if (const char* v = std::getenv("XDG_DATA_HOME")) anterior_ = v;
        ::setenv("XDG_DATA_HOME", carpeta.c_str(), 1);
    }
    // A variable that was unset is unset again, not left as an empty string.
    ~DatosUsuario() {
        if (anterior_)
            ::setenv("XDG_DATA_HOME", anterior_->c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
    }
    // A copy would restore the variable a second time, at a moment of its own.
    DatosUsuario(const DatosUsuario&) = delete;
    DatosUsuario& operator=(const DatosUsuario&) = delete;

private:
    // Empty when the variable was not set, which differs from set to "".
    std::optional<std::string> anterior_;
};

// With the error_code overload a missing folder yields an empty list and no exception; tests use
// that to say that a trash was never made. Sorted because directory order is not specified.
std::vector<std::string> nombres_en(const fs::path& carpeta) {
    std::vector<std::string> nombres;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(carpeta, ec)) nombres.push_back(e.path().filename().string());
    std::sort(nombres.begin(), nombres.end());
    return nombres;
}

std::vector<std::string> lineas_registro(const fs::path& logs) { return pruebas::lineas_sin_hora(logs); }

// A .trashinfo as the trash's readers expect it: its header, then Path, then a local DeletionDate.
void esperar_info(const fs::path& info, const std::string& ruta) {
    // Kept in a named variable because the match results point into it.
    const std::string texto = leer_archivo(info);
    // The whole text has to match and "." does not cross a line break, so an extra line or a
    // second Path fails. Only the shape of the date is checked, since its value depends on the
    // clock.
    const std::regex forma("\\[Trash Info\\]\nPath=(.*)\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n");
    std::smatch m;
    // A failed ASSERT leaves this helper only; the calling test goes on with its next check.
    ASSERT_TRUE(std::regex_match(texto, m, forma)) << info << ":\n" << texto;
    EXPECT_EQ(m[1].str(), ruta) << info;
}

// Each test gets a temporary folder holding the game, the user's data folder with its trash, and
// the logs, plus a test service. A test fills the game folder with escribir, lists and serves
// files with publicar, runs reparar, and then compares the trash, the game folder and the log.
// Whatever is written but not published is what the cleaning walk should remove.
class ReparacionPapelera : public ::testing::Test {
protected:
    // gta_sa.exe is written and published with the same bytes, so the repair neither fetches nor
    // removes it and the counts in each test cover only the files that test adds.
    void SetUp() override {
        anterior_ = fs::current_path();
        fs::current_path(tmp.ruta());
        // Every name on the way to the game folder stays as it is in a Path value.
        raiz = fs::canonical(tmp.ruta());
        // The expected Path values are built by joining plain strings, which holds only if nothing
        // in this prefix needs percent-encoding. A temporary folder with a space in its name stops
        // the test here instead of failing at each comparison.
        ASSERT_TRUE(std::regex_match(raiz.string(), std::regex("[A-Za-z0-9/._~-]+"))) << raiz;
        escribir("gta_sa.exe", "exe del juego");
        publicar("gta_sa.exe", "exe del juego");
    }
    // Runs before the fixture's members are destroyed, so the process has left the temporary
    // folder by the time tmp goes.
    void TearDown() override { fs::current_path(anterior_); }

    // Rows pile up in filas and the full list is sent again each time, so a call adds to the
    // whitelist and keeps the earlier files in it.
    void publicar(const std::string& clave, const std::string& contenido) {
        filas.push_back({{"file_name", clave}, {"file_hash", referencia::sha256_hex(contenido)}});
        web->poner_archivo_actualizacion(clave, contenido);
        web->establecer_whitelist(filas);
    }
    fs::path escribir(const std::string& relativa, const std::string& contenido) {
        return tmp.escribir(fs::path("GTA San Andreas") / ruta_utf8(relativa), contenido);
    }
    // Each call builds its own LauncherAPI and destroys it on return, so a test can repair twice
    // in a row. The window, the service and the folders are shared between the calls.
    json reparar() {
        LauncherAPI api(&ventana, web.opciones());
        return api.reparar_carpeta_gta(texto_de_ruta(juego));
    }

    // Declaration order matters here: the paths, the environment change and the log below are
    // initialised from tmp. Destruction runs the other way, so the variable is restored and the
    // log object is gone before the folder is.
    pruebas::CarpetaTemporal tmp;
    fs::path raiz;
    const fs::path juego = tmp / "GTA San Andreas";
    const fs::path datos = tmp / "datos";  // $XDG_DATA_HOME: on the game folder's file system
    const fs::path papelera = datos / "Trash";
    DatosUsuario datos_usuario{datos};
    pruebas::RegistroActivo registro{tmp / "logs"};
    pruebas::ServicioPrueba web;
    pruebas::VentanaGrabadora ventana;
    json filas = json::array();

private:
    fs::path anterior_;
};

// Three files outside the whitelist go to the trash, one changed file is replaced and one missing
// file is downloaded: two restored, three removed. The replaced copy of vehicles.ide does not
// appear in the trash, which holds exactly the three unlisted files.
TEST_F(ReparacionPapelera, LoEliminadoVaALaPapeleraConSusBytesYSuRutaOriginalYElRegistroLoCuenta) {
    escribir("leeme.txt", "notas del jugador");
    // A hex escape runs on for as long as hex digits follow. The "p" after \xA1 ends it; a letter
    // from a to f there would need the literal split in two.
    escribir("cleo/Coche R\xC3\xA1pido.cs", "un mod que pag\xC3\xB3");
    escribir("Mods/skin 100%.txd", "una skin hecha a mano");
    escribir("data/vehicles.ide", "modificado");
    publicar("data/vehicles.ide", "el original");
    publicar("models/nuevo.txd", "textura nueva");  // missing: downloaded

    const json r = reparar();

    EXPECT_EQ(r, json({{"success", true}, {"message", reparacion::mensaje_resumen(2, 3, 0)}}))
        << "a trashed file counts as removed";
    // The trash is flat: cleo/ and Mods/ are gone from the names here and survive only in each
    // info's Path.
    EXPECT_EQ(nombres_en(papelera / "files"),
              (std::vector<std::string>{"Coche R\xC3\xA1pido.cs", "leeme.txt", "skin 100%.txd"}));
    EXPECT_EQ(nombres_en(papelera / "info"),
              (std::vector<std::string>{"Coche R\xC3\xA1pido.cs.trashinfo", "leeme.txt.trashinfo",
                                        "skin 100%.txd.trashinfo"}));
    EXPECT_EQ(leer_archivo(papelera / "files/leeme.txt"), "notas del jugador");
    EXPECT_EQ(leer_archivo(papelera / "files/Coche R\xC3\xA1pido.cs"), "un mod que pag\xC3\xB3");
    EXPECT_EQ(leer_archivo(papelera / "files/skin 100%.txd"), "una skin hecha a mano");
    const std::string carpeta = raiz.string() + "/GTA%20San%20Andreas";
    esperar_info(papelera / "info/leeme.txt.trashinfo", carpeta + "/leeme.txt");
    esperar_info(papelera / "info/Coche R\xC3\xA1pido.cs.trashinfo", carpeta + "/cleo/Coche%20R%C3%A1pido.cs");
    // The space becomes %20 and the percent sign itself %25, so "100%" reads "100%25". Left bare,
    // it would look like the start of an escape to whoever decodes the Path. The name under files/
    // keeps the plain character.
    esperar_info(papelera / "info/skin 100%.txd.trashinfo", carpeta + "/Mods/skin%20100%25.txd");
    for (const char* f : {"leeme.txt", "cleo/Coche R\xC3\xA1pido.cs", "Mods/skin 100%.txd"})
        EXPECT_FALSE(fs::exists(juego / ruta_utf8(f))) << f;
    EXPECT_TRUE(fs::is_directory(juego / "cleo")) << "folders stay";
    // The mask drops the file type bits that st_mode also carries.
    struct stat st{};
    ASSERT_EQ(::stat(papelera.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "the trash is the user's alone";

    // The restore pass first, in map order, and what its downloads took; then the walk in the file
    // system's order: compared as a set.
    auto lineas = lineas_registro(tmp / "logs");
    // Guards the iterator arithmetic below, which steps two and three lines past the beginning.
    ASSERT_GE(lineas.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(lineas.begin(), lineas.begin() + 2),
              (std::vector<std::string>{"[REPARACI\xC3\x93N] Restaurado \"data/vehicles.ide\" (11 bytes)",
                                        "[REPARACI\xC3\x93N] Restaurado \"models/nuevo.txd\" (13 bytes)"}));
    // 11 + 13 = 24 bytes. Only the prefix is compared because the time taken varies.
    EXPECT_EQ(lineas[2].rfind("[REPARACI\xC3\x93N] Descargados 24 bytes (2 archivos) en ", 0), 0u) << lineas[2];
    std::vector<std::string> eliminados(lineas.begin() + 3, lineas.end());
    std::sort(eliminados.begin(), eliminados.end());
    // Sizes are bytes, not letters: "un mod que pag\xC3\xB3" has 15 letters and 16 bytes. The sort
    // is by byte value, so the capital M comes before c and l.
    EXPECT_EQ(eliminados,
              (std::vector<std::string>{
                  "[REPARACI\xC3\x93N] Eliminado \"Mods/skin 100%.txd\" (21 bytes, papelera)",
                  "[REPARACI\xC3\x93N] Eliminado \"cleo/Coche R\xC3\xA1pido.cs\" (16 bytes, papelera)",
                  "[REPARACI\xC3\x93N] Eliminado \"leeme.txt\" (17 bytes, papelera)",
              }));
    for (const auto& l : lineas) EXPECT_EQ(l.find(pruebas::CLAVE_LAUNCHER_PRUEBA), std::string::npos) << l;
}

// A name counts as taken if either files/ or info/ has it, and the three seeded entries cover
// both, only files/, and only info/. The number starts at 2 and goes before the extension:
// leeme.txt becomes leeme.2.txt, while notas, having none, becomes notas.2.
TEST_F(ReparacionPapelera, UnNombreYaOcupadoEnLaPapeleraTomaOtroSinPisarNada) {
    fs::create_directories(papelera / "files");
    fs::create_directories(papelera / "info");
    // An entry of someone else's: its info and its file stay as they are.
    tmp.escribir("datos/Trash/info/leeme.txt.trashinfo", "[Trash Info]\nPath=/otra/leeme.txt\n");
    tmp.escribir("datos/Trash/files/leeme.txt", "de otro borrado");
    // A file left without its info: still never replaced.
    tmp.escribir("datos/Trash/files/notas", "huerfano");
    // Only the info's name is taken.
    tmp.escribir("datos/Trash/info/mod.asi.trashinfo", "[Trash Info]\nPath=/otra/mod.asi\n");
    escribir("leeme.txt", "primero");
    escribir("notas", "del jugador");
    escribir("mod.asi", "asi");

    EXPECT_EQ(reparar()["message"], reparacion::mensaje_resumen(0, 3, 0));
    // The same name trashed again by the next repair takes the next free name.
    escribir("leeme.txt", "segundo");
    EXPECT_EQ(reparar()["message"], reparacion::mensaje_resumen(0, 1, 0));

    EXPECT_EQ(nombres_en(papelera / "files"),
              (std::vector<std::string>{"leeme.2.txt", "leeme.3.txt", "leeme.txt", "mod.2.asi", "notas", "notas.2"}));
    // mod.asi is present only here and notas only under files/, just as they were seeded.
    EXPECT_EQ(nombres_en(papelera / "info"),
              (std::vector<std::string>{"leeme.2.txt.trashinfo", "leeme.3.txt.trashinfo", "leeme.txt.trashinfo",
                                        "mod.2.asi.trashinfo", "mod.asi.trashinfo", "notas.2.trashinfo"}))
        << "no info entry left behind for a name whose file was taken";
    EXPECT_EQ(leer_archivo(papelera / "files/leeme.txt"), "de otro borrado");
    EXPECT_EQ(leer_archivo(papelera / "info/leeme.txt.trashinfo"), "[Trash Info]\nPath=/otra/leeme.txt\n");
    EXPECT_EQ(leer_archivo(papelera / "files/notas"), "huerfano");
    EXPECT_EQ(leer_archivo(papelera / "info/mod.asi.trashinfo"), "[Trash Info]\nPath=/otra/mod.asi\n");
    EXPECT_EQ(leer_archivo(papelera / "files/leeme.2.txt"), "primero");
    EXPECT_EQ(leer_archivo(papelera / "files/leeme.3.txt"), "segundo");
    EXPECT_EQ(leer_archivo(papelera / "files/notas.2"), "del jugador");
    EXPECT_EQ(leer_archivo(papelera / "files/mod.2.asi"), "asi");
    const std::string carpeta = raiz.string() + "/GTA%20San%20Andreas";
    // Path keeps the name the file had in the game folder, so both trashed copies of leeme.txt
    // point back to the same place although their names in the trash differ.
    esperar_info(papelera / "info/leeme.2.txt.trashinfo", carpeta + "/leeme.txt");
    esperar_info(papelera / "info/leeme.3.txt.trashinfo", carpeta + "/leeme.txt");
    esperar_info(papelera / "info/notas.2.trashinfo", carpeta + "/notas");
    esperar_info(papelera / "info/mod.2.asi.trashinfo", carpeta + "/mod.asi");
}

// Each round sets up one kind of trash that must not be used, then repairs a folder with one
// unlisted file. The file has to be deleted outright, the log has to say so, and neither the trash
// nor the folder behind a link may gain an entry.
TEST_F(ReparacionPapelera, UnaPapeleraQueEsUnEnlaceOAjenaNoSeUsaYElArchivoSeBorraComoAntes) {
    struct Caso {
        const char* que;
        std::function<void(const fs::path& ajena)> preparar;  // ajena: where a link would lead
    };
    const Caso casos[] = {
        {"Trash is a link", [&](const fs::path& ajena) {
             fs::create_directories(datos);
             fs::create_directories(ajena / "files");
             fs::create_directories(ajena / "info");
             fs::create_directory_symlink(ajena, papelera);
         }},
        {"Trash/files is a link", [&](const fs::path& ajena) {
             fs::create_directories(papelera / "info");
             fs::create_directory_symlink(ajena, papelera / "files");
         }},
        {"Trash/info is a link", [&](const fs::path& ajena) {
             fs::create_directories(papelera / "files");
             fs::create_directory_symlink(ajena, papelera / "info");
         }},
        {"Trash belongs to another user", [&](const fs::path&) {
             fs::create_directories(papelera / "files");
             fs::create_directories(papelera / "info");
             // Giving a folder to another user needs root, which is why the loop leaves this case
             // out for anyone else. The ASSERT returns from the lambda only.
             ASSERT_EQ(::chown(papelera.c_str(), 65534, 65534), 0) << std::strerror(errno);
         }},
    };
    int n = 0;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.que);
        if (std::string(c.que).find("another user") != std::string::npos && ::geteuid() != 0) continue;
        // remove_all deletes a link itself and not what it leads to, so the linked folder is
        // cleared separately below.
        fs::remove_all(datos);
        // A log folder per round lets the check at the end compare the whole log with a single
        // line.
        const fs::path logs = tmp / ("logs-" + std::to_string(++n));
        pruebas::RegistroActivo registro_caso(logs);
        const fs::path ajena = tmp / "ajena";
        fs::remove_all(ajena);
        fs::create_directories(ajena);
        c.preparar(ajena);
        escribir("leeme.txt", "notas del jugador");
        // Taken after the setup, because the first case creates folders inside ajena.
        const auto antes_ajena = nombres_en(ajena);
        // This listing of ajena's top level would miss a file placed one folder down. When Trash
        // itself is the link, these two paths resolve to ajena/files and ajena/info and cover
        // that.
        const auto antes_files = nombres_en(papelera / "files");
        const auto antes_info = nombres_en(papelera / "info");

        EXPECT_EQ(reparar()["message"], reparacion::mensaje_resumen(0, 1, 0));

        EXPECT_FALSE(fs::exists(juego / "leeme.txt")) << "no usable trash: deleted, as without one";
        EXPECT_EQ(nombres_en(ajena), antes_ajena) << "nothing written where the link leads";
        EXPECT_EQ(nombres_en(papelera / "files"), antes_files);
        EXPECT_EQ(nombres_en(papelera / "info"), antes_info);
        EXPECT_EQ(lineas_registro(logs),
                  std::vector<std::string>{"[REPARACI\xC3\x93N] Eliminado \"leeme.txt\" (17 bytes, borrado)"});
    }
}

// The link is not in the whitelist, so the walk removes it, but the file it points to lies outside
// the game folder and must keep its bytes. The log gives 0 bytes: the target's size is not counted
// as removed.
TEST_F(ReparacionPapelera, UnEnlaceSeQuitaComoEnlaceSinPasarPorLaPapelera) {
    const fs::path fuera = tmp.escribir("fuera/importante.txt", "fuera");
    pruebas::crear_enlace(fuera, juego / "enlace.txt");

    EXPECT_EQ(reparar()["message"], reparacion::mensaje_resumen(0, 1, 0));

    // symlink_status looks at the link itself, so even a link left dangling would be noticed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(juego / "enlace.txt")));
    EXPECT_EQ(leer_archivo(fuera), "fuera");
    // Also holds when no trash folder was made at all, since a missing folder lists as empty.
    EXPECT_TRUE(nombres_en(papelera / "files").empty());
    EXPECT_EQ(lineas_registro(tmp / "logs"),
              std::vector<std::string>{"[REPARACI\xC3\x93N] Eliminado \"enlace.txt\" (0 bytes, borrado)"});
}

// A game folder on a file system other than the home's: the trash of that volume's top directory,
// with Path relative to it, since the volume may be mounted elsewhere when the file is restored.
TEST(PapeleraOtroVolumen, UsaLaPapeleraDeSuVolumenConLaRutaRelativaASuRaiz) {
    // The trash function is called directly here, without a repair, on a small tmpfs that stands
    // in for a second disk. Mounting needs privileges, so the test is skipped where they are
    // lacking.
    pruebas::CarpetaTemporal base;
    const fs::path volumen = base / "volumen";
    fs::create_directory(volumen);
    if (::mount("tmpfs", volumen.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    // Declared after base and so destroyed before it: the volume is unmounted before the temporary
    // folder goes, also when the test leaves early. MNT_DETACH takes it out of the tree even if
    // something still holds it open.
    struct Desmontar {
        fs::path p;
        ~Desmontar() { ::umount2(p.c_str(), MNT_DETACH); }
    } desmontar{volumen};
    DatosUsuario datos(base / "datos");
    const std::string uid = std::to_string(::geteuid());

    struct Caso {
        const char* que;
        std::function<void()> preparar;
        // Either .Trash-<uid> at the volume's root or <uid> inside a shared .Trash.
        fs::path usada;  // relative to the volume
    };
    // The shared .Trash is used only when it is a real folder with the sticky bit; in the other
    // three cases the user's own .Trash-<uid> takes its place.
    const Caso casos[] = {
        {"no .Trash", [] {}, ".Trash-" + uid},
        {"a sticky .Trash", [&] {
             // The mode is set by a separate chmod because creating a folder applies the umask,
             // and chmod does not.
             fs::create_directory(volumen / ".Trash");
             ::chmod((volumen / ".Trash").c_str(), 01777);
         }, fs::path(".Trash") / uid},
        {"a .Trash without the sticky bit", [&] {
             fs::create_directory(volumen / ".Trash");
             ::chmod((volumen / ".Trash").c_str(), 0777);
         }, ".Trash-" + uid},
        {"a .Trash that is a link to a sticky folder", [&] {
             // The target has the sticky bit, so being a link is the one thing that rules this
             // .Trash out.
             fs::create_directory(volumen / "otra");
             ::chmod((volumen / "otra").c_str(), 01777);
             fs::create_directory_symlink(volumen / "otra", volumen / ".Trash");
         }, ".Trash-" + uid},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.que);
        // Empties the volume entry by entry, since its root is a mount point and cannot be removed
        // itself.
        for (const auto& e : fs::directory_iterator(volumen)) fs::remove_all(e.path());
        c.preparar();
        // The temporary stream closes at the end of the statement, so the bytes are written before
        // the file is moved.
        std::ofstream(volumen / "leeme del juego.txt", std::ios::binary) << "notas";

        EXPECT_EQ(plataforma::mover_a_papelera(volumen / "leeme del juego.txt"), plataforma::DestinoBorrado::papelera);

        EXPECT_FALSE(fs::exists(volumen / "leeme del juego.txt"));
        EXPECT_EQ(leer_archivo(volumen / c.usada / "files/leeme del juego.txt"), "notas");
        // No leading slash: the Path starts at the volume's root.
        esperar_info(volumen / c.usada / "info/leeme del juego.txt.trashinfo", "leeme%20del%20juego.txt");
        EXPECT_FALSE(fs::exists(base / "datos" / "Trash")) << "the home trash is for the home's file system";
        // True only in the last case; it also relies on the link still being there, not replaced
        // by a folder.
        if (fs::is_symlink(volumen / ".Trash")) {
            EXPECT_TRUE(nombres_en(volumen / "otra").empty()) << "nothing through the link";
        }
    }
}

// Only files are moved: a folder and a missing path both give fallido. Both must be turned down
// before any trash folder is created, which the last check confirms.
TEST(PapeleraPosix, UnaCarpetaOAlgoQueNoExisteNoSeToca) {
    pruebas::CarpetaTemporal tmp;
    DatosUsuario datos(tmp / "datos");
    fs::create_directories(tmp / "carpeta");
    EXPECT_EQ(plataforma::mover_a_papelera(tmp / "carpeta"), plataforma::DestinoBorrado::fallido);
    EXPECT_TRUE(fs::is_directory(tmp / "carpeta"));
    EXPECT_EQ(plataforma::mover_a_papelera(tmp / "no existe"), plataforma::DestinoBorrado::fallido);
    EXPECT_FALSE(fs::exists(tmp / "datos" / "Trash")) << "no trash made for nothing";
}

}  // namespace
}  // namespace zenth
