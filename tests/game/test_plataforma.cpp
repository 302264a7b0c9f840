// The POSIX pieces of the launch: starting the client, the registry's stand-in file, and the choice
// of Wine and prefix for a Windows client (checked here with stand-ins for Wine; the real one runs
// in tests/wine).
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <sstream>

#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "launcher/game/lanzamiento.h"
#include "launcher/platform/cliente_juego.h"
#include "launcher/platform/proceso.h"
#include "launcher/platform/registro.h"
#include "launcher/base/texto.h"
#include "tests/support/carpeta_temporal.h"
#include "tests/support/consola_capturada.h"
#include "tests/support/juego_falso.h"

namespace zenth {
namespace {

using pruebas::CarpetaTemporal;
namespace fs = std::filesystem;

// The launcher's working directory is its base directory; these tests make it a temp folder.
class EnCarpetaBase : public ::testing::Test {
protected:
    // The old directory is saved first because it is process-wide and later tests depend on it.
    void SetUp() override {
        anterior_ = fs::current_path();
        fs::current_path(base_.ruta());
    }
    // Runs before the members are destroyed, so the process has already left base_ when that
    // folder object goes away.
    void TearDown() override { fs::current_path(anterior_); }

    CarpetaTemporal base_;
    fs::path anterior_;
};

// --- process start ----------------------------------------------------------------------------

using IniciarProceso = EnCarpetaBase;

TEST_F(IniciarProceso, UnSoloArgumentoDirectorioHeredadoYNingunHijoPendiente) {
    // A program name with a space and an argument with spaces: executed directly, nothing quoted
    // or split.
    CarpetaTemporal juego;
    const auto cliente = pruebas::instalar_juego_falso(juego / "Rockstar Games", "cliente prueba");
    const std::string argumento = "10.0.0.1:7777 --otro 'x'";

    // nullopt means the start succeeded; any text would be the error.
    ASSERT_EQ(plataforma::iniciar_proceso_independiente(cliente, argumento), std::nullopt);

    std::vector<pruebas::RegistroJuegoFalso> registros;
    // The start returns without waiting for the client to write its record, so the test polls
    // until there is exactly one.
    ASSERT_TRUE(pruebas::esperar_hasta([&] {
        registros = pruebas::registros_juego_falso(cliente);
        return registros.size() == 1;
    }));
    const auto& r = registros.front();
    pruebas::PidsATerminar limpieza;
    limpieza.agregar(r.pid);
    // Exactly two entries: the path with its space intact, and the whole argument with its spaces
    // and quotes untouched.
    EXPECT_EQ(r.argv, (std::vector<std::string>{cliente.string(), argumento}));
    // The client reports its directory with links resolved, so the expected path is made canonical
    // too; otherwise a temp folder reached through a link would not match.
    EXPECT_EQ(fs::path(r.cwd), fs::canonical(base_.ruta()));
    EXPECT_TRUE(pruebas::proceso_vivo(r.pid));

    // Nothing of the client stays with the launcher: no child to reap, now or when it ends.
    int estado;
    // Cleared so that the ECHILD checked below can only come from this waitpid.
    errno = 0;
    // The client is still running here, so if it were a child of this process, WNOHANG would make
    // waitpid return 0. Only -1 with ECHILD shows that there is no child at all, running or ended.
    EXPECT_EQ(waitpid(-1, &estado, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    EXPECT_TRUE(pruebas::terminar_por_pid(r.pid));
}

TEST_F(IniciarProceso, ElFalloDeArranqueLlegaComoTextoDeError) {
    CarpetaTemporal juego;
    // Written without execute permission, so the system refuses it with the same error as the
    // folder below.
    const auto sin_permiso = juego.escribir("samp.exe", "no es un programa");
    fs::create_directories(juego / "carpeta.exe");
    struct Caso {
        fs::path programa;
        std::string error;
    } casos[] = {
        {juego / "no-existe.exe", "No such file or directory"},
        {sin_permiso, "Permission denied"},
        {juego / "carpeta.exe", "Permission denied"},
    };
    for (const auto& c : casos) {
        const auto error = plataforma::iniciar_proceso_independiente(c.programa, "127.0.0.1:7777");
        ASSERT_TRUE(error.has_value()) << c.programa;
        // The message must hold both the system's reason and the path, so that a user can tell
        // which program failed and why.
        EXPECT_NE(error->find(c.error), std::string::npos) << *error;
        EXPECT_NE(error->find(c.programa.string()), std::string::npos) << *error;
    }
    int estado;
    // A failed start must not leave a child behind either, so any helper process used on the way
    // has to be reaped before the call returns.
    EXPECT_EQ(waitpid(-1, &estado, WNOHANG), -1);
}

// --- registry stand-in --------------------------------------------------------------------------

using RegistroSustituto = EnCarpetaBase;

// Comparing parsed values leaves key order and spacing free. Malformed text throws, which fails
// the test.
nlohmann::json leer_json(const fs::path& ruta) { return nlohmann::json::parse(pruebas::leer_archivo(ruta)); }

TEST_F(RegistroSustituto, CreaLaClaveYConservaLoDemas) {
    // The base folder starts empty, so this first write has to create the file as well as the key.
    ASSERT_EQ(plataforma::escribir_texto_registro_usuario("Software\\SAMP", "PlayerName", "Añá"), std::nullopt);
    EXPECT_EQ(leer_json("registro-hkcu.json"), (nlohmann::json{{"Software\\SAMP", {{"PlayerName", "Añá"}}}}));

    // Keys and value names match without regard to case, as in the registry.
    base_.escribir("registro-hkcu.json", R"({"Software\\Otro": {"X": 1},
        "software\\samp": {"playername": "Viejo", "gamma": "0.5"}})");
    ASSERT_EQ(plataforma::escribir_texto_registro_usuario("Software\\SAMP", "PlayerName", "Ana"), std::nullopt);
    // The spelling already in the file wins: software\samp and playername keep their lower case,
    // only the value changes, and the sibling value and the other key survive.
    EXPECT_EQ(leer_json("registro-hkcu.json"),
              (nlohmann::json{{"Software\\Otro", {{"X", 1}}},
                              {"software\\samp", {{"playername", "Ana"}, {"gamma", "0.5"}}}}));
    EXPECT_EQ(std::distance(fs::directory_iterator(base_.ruta()), fs::directory_iterator()), 1)
        << "no temp file is left behind";
}

TEST_F(RegistroSustituto, UnArchivoRotoEsUnFalloYNoSeSobrescribe) {
    // In turn: JSON cut short, an array where an object belongs, an empty file, a key holding a
    // string instead of values, and bytes that are not UTF-8. The first, third and last fail to
    // parse; the other two parse but have the wrong shape.
    const std::string rotos[] = {"{\"Software\\\\SAMP\": {\"PlayerName\": ", "[]", "",
                                 R"({"Software\\SAMP": "Ana"})", "\xff\xfe{}"};
    for (const auto& contenido : rotos) {
        base_.escribir("registro-hkcu.json", contenido);
        // Made anew for each content, so the count of one line below covers this pass alone.
        pruebas::ConsolaCapturada consola;
        juego::actualizar_nombre_registro("Ana");
        const auto lineas = consola.lineas();
        ASSERT_EQ(lineas.size(), 1u) << contenido;
        EXPECT_EQ(lineas[0].rfind("[ERROR] No se pudo actualizar el nombre en el registro: ", 0), 0u) << lineas[0];
        // The line must go on past its fixed start, that is, give a reason.
        EXPECT_GT(lineas[0].size(), std::string("[ERROR] No se pudo actualizar el nombre en el registro: ").size());
        // Compared byte for byte: replacing a file that could not be read would lose whatever the
        // user had in it.
        EXPECT_EQ(pruebas::leer_archivo(base_ / "registro-hkcu.json"), contenido);
        EXPECT_EQ(std::distance(fs::directory_iterator(base_.ruta()), fs::directory_iterator()), 1);
    }
}

// --- Wine and prefix for a Windows client -------------------------------------------------------

using Variables = std::map<std::string, std::optional<std::string>>;

// Sets environment variables for the scope (nullopt: unset) and puts the old values back.
class VariablesDeEntorno {
public:
    explicit VariablesDeEntorno(const Variables& valores) {
        for (const auto& [nombre, valor] : valores) {
            // The pointer from getenv may stop being valid once the variable is changed, so the
            // text is copied before poner runs. A variable that was not set is kept as nullopt,
            // which is not the same as one set to empty.
            const char* antes = std::getenv(nombre.c_str());
            anteriores_[nombre] = antes != nullptr ? std::optional<std::string>(antes) : std::nullopt;
            poner(nombre, valor);
        }
    }
    ~VariablesDeEntorno() {
        // Names that were unset before are unset again, not left empty. This also runs when an
        // ASSERT leaves the test early.
        for (const auto& [nombre, valor] : anteriores_) poner(nombre, valor);
    }

private:
    static void poner(const std::string& nombre, const std::optional<std::string>& valor) {
        // The 1 makes setenv replace an existing value; with 0 it would keep the old one and still
        // report success.
        if (valor) setenv(nombre.c_str(), valor->c_str(), 1);
        else unsetenv(nombre.c_str());
    }
    Variables anteriores_;
};

// The length 8 is given because the literal holds NUL bytes; without it the string would stop
// after its third byte. The MZ at the start is what sets these files apart from the native script
// in the tests below.
const std::string PE = std::string("MZ\x90\0\x03\0\0\0", 8) + " un programa de Windows";

TEST(EntornoCliente, WineYPrefijoSegunElClienteYElEntorno) {
    CarpetaTemporal t;
    const auto wine = t.escribir("bin/wine", "#!/bin/sh\n");
    const auto wine64 = t.escribir("solo64/wine64", "#!/bin/sh\n");
    const auto proton = t.escribir("Proton 9/files/bin/wine", "#!/bin/sh\n");
    const auto no_ejecutable = t.escribir("roto/wine", "#!/bin/sh\n");
    // The file in roto is left out on purpose: it has the right name but no execute permission, so
    // it must not be picked, whether through PATH or ZENTH_WINE.
    for (const auto& p : {wine, wine64, proton}) fs::permissions(p, fs::perms::owner_all);
    // Spaces, a non-ASCII letter, a percent sign and both kinds of quotes check that the path
    // comes back unchanged.
    const fs::path prefijo = t / "Prefijo ñandú 100% 'a' \"b\"";
    const auto en_prefijo = t.escribir(prefijo / "drive_c" / "Juegos" / "GTA San Andreas" / "samp.exe", PE);
    // Two drive_c folders in one path: the prefix is the parent of the one nearest the client,
    // here ext/drive_c/dentro.
    const auto anidado = t.escribir("ext/drive_c/dentro/drive_c/GTA/samp.exe", PE);
    const auto en_raiz_c = t.escribir(prefijo / "drive_c" / "samp.exe", PE);
    const auto fuera = t.escribir("GTA fuera/samp.exe", PE);
    const auto nativo = t.escribir("nativo/samp.exe", "#!/bin/sh\nsleep 1\n");
    fs::create_directories(t / "enlaces");
    // The path through this link has no drive_c in it; the prefix shows only once the link is
    // resolved, which is why that case expects a canonical path.
    fs::create_directory_symlink(prefijo / "drive_c" / "Juegos", t / "enlaces" / "juegos");
    const auto por_enlace = t / "enlaces" / "juegos" / "GTA San Andreas" / "samp.exe";
    // bin holds only wine and solo64 only wine64, so the case that asks for wine64 by name shows
    // that PATH is searched for that name.
    const std::string path_wine = (t / "bin").string() + ":" + (t / "solo64").string();

    using V = Variables;
    const std::string ningun_wine = "No se encontró Wine (ni wine ni wine64 en el PATH). ";
    struct Caso {
        const char* nombre;
        fs::path cliente;
        V entorno;
        // Stays true in the failure cases: the client still needs Wine, but wine and prefijo are
        // expected empty and error says why.
        bool mediante_wine;
        fs::path wine;
        fs::path prefijo;
        std::string error;  // the start of the error text
    } casos[] = {
        {"not a Windows program: run directly", nativo, {{"PATH", path_wine}}, false, {}, {}, ""},
        {"missing client: run directly", t / "no-existe" / "samp.exe", {{"PATH", path_wine}}, false, {}, {}, ""},
        {"folder inside a prefix: that prefix, whatever WINEPREFIX says", en_prefijo,
         {{"PATH", path_wine}, {"WINEPREFIX", "/otro/prefijo"}}, true, wine, prefijo, ""},
        {"client right in drive_c", en_raiz_c, {{"PATH", path_wine}}, true, wine, prefijo, ""},
        {"nested drive_c: the innermost", anidado, {{"PATH", path_wine}}, true, wine,
         t / "ext" / "drive_c" / "dentro", ""},
        {"reached through a link into a prefix", por_enlace, {{"PATH", path_wine}, {"WINEPREFIX", std::nullopt}},
         true, wine, fs::canonical(prefijo), ""},
        {"outside a prefix: WINEPREFIX", fuera, {{"PATH", path_wine}, {"WINEPREFIX", (t / "mío").string()}}, true,
         wine, t / "mío", ""},
        {"outside a prefix, no WINEPREFIX: ~/.wine", fuera,
         {{"PATH", path_wine}, {"WINEPREFIX", std::nullopt}, {"HOME", (t / "casa").string()}}, true, wine,
         t / "casa" / ".wine", ""},
        {"empty WINEPREFIX: ~/.wine", fuera,
         {{"PATH", path_wine}, {"WINEPREFIX", ""}, {"HOME", (t / "casa").string()}}, true, wine,
         t / "casa" / ".wine", ""},
        {"relative WINEPREFIX: refused, as Wine does", fuera, {{"PATH", path_wine}, {"WINEPREFIX", "prefijo"}}, true,
         {}, {}, "WINEPREFIX no es una ruta absoluta: prefijo"},
        {"only wine64 on PATH", en_prefijo, {{"PATH", (t / "solo64").string()}}, true, wine64, prefijo, ""},
        {"ZENTH_WINE before PATH", en_prefijo, {{"PATH", path_wine}, {"ZENTH_WINE", proton.string()}}, true, proton,
         prefijo, ""},
        {"ZENTH_WINE by name: from PATH", en_prefijo, {{"PATH", path_wine}, {"ZENTH_WINE", "wine64"}}, true, wine64,
         prefijo, ""},
        {"ZENTH_WINE not executable", en_prefijo, {{"PATH", path_wine}, {"ZENTH_WINE", no_ejecutable.string()}},
         true, {}, {}, "ZENTH_WINE no nombra un programa ejecutable (" + no_ejecutable.string() + "). "},
        {"ZENTH_WINE a folder", en_prefijo, {{"PATH", path_wine}, {"ZENTH_WINE", (t / "bin").string()}}, true, {}, {},
         "ZENTH_WINE no nombra un programa ejecutable"},
        {"no Wine anywhere", en_prefijo, {{"PATH", (t / "roto").string()}}, true, {}, {}, ningun_wine},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        // ZENTH_WINE starts out unset, so a value in the environment of whoever runs the tests
        // cannot decide a case; rows that need it overwrite this entry.
        V entorno = {{"ZENTH_WINE", std::nullopt}};
        for (const auto& [k, v] : c.entorno) entorno[k] = v;
        // Lives for one pass of the loop, so each case starts from the original environment again.
        VariablesDeEntorno variables(entorno);
        const auto r = plataforma::entorno_cliente(c.cliente);
        EXPECT_EQ(r.mediante_wine, c.mediante_wine);
        EXPECT_EQ(r.wine, c.wine);
        EXPECT_EQ(r.prefijo, c.prefijo);
        // Only the start of the text is compared, and an empty expectation matches any text. The
        // last check of the loop closes that gap by requiring both to be empty or neither.
        EXPECT_EQ(r.error.rfind(c.error, 0), 0u) << r.error;
        // Without a usable Wine the text says how to get one.
        if (!c.error.empty() && c.error.find("WINEPREFIX") == std::string::npos) {
            EXPECT_NE(r.error.find("sudo apt install wine"), std::string::npos) << r.error;
        }
        EXPECT_EQ(r.error.empty(), c.error.empty()) << r.error;
    }
}

// A stand-in for Wine that records what it was asked (its arguments, WINEPREFIX, and for
// "reg import" the file it was given) next to itself, and fails when told to.
class WineFalso : public ::testing::Test {
protected:
    void SetUp() override {
        wine_ = carpeta_.escribir("wine de prueba/wine",
                                  "#!/bin/sh\n"
                                  "d=$(dirname \"$0\")\n"
                                  "printf '%s\\n' \"$WINEPREFIX\" \"$@\" > \"$d/llamada.tmp\"\n"
                                  "if [ \"$1\" = reg ]; then\n"
                                  "  f=$(printf '%s' \"$3\" | sed -e 's|^\\\\\\\\?\\\\unix||' -e 's|\\\\|/|g')\n"
                                  "  cp \"$f\" \"$d/importado.reg\" || exit 3\n"
                                  "fi\n"
                                  "mv \"$d/llamada.tmp\" \"$d/llamada.txt\"\n"
                                  "if [ \"$(cat \"$d/fallar\" 2>/dev/null)\" = reg ]; then\n"
                                  "  echo 'fixme:algo' >&2; echo 'reg: Acceso denegado.' >&2; exit 1\n"
                                  "elif [ -e \"$d/fallar\" ]; then\n"
                                  "  echo 'wine: could not load kernel32.dll, status c0000135' >&2; exit 53\n"
                                  "fi\n");
        fs::permissions(wine_, fs::perms::owner_all);
        entorno_.mediante_wine = true;
        entorno_.wine = wine_;
        // This folder does not exist, only its parent does. That is allowed, as Wine creates a
        // prefix on first use.
        entorno_.prefijo = carpeta_ / "Prefijo ñ 100% 'x'";
    }

    // Entry 0 is the prefix Wine was given; the arguments follow. An argument with a line break in
    // it would fill several entries and upset the counts the tests check.
    std::vector<std::string> llamada() const {
        std::vector<std::string> r;
        std::istringstream in(pruebas::leer_archivo(carpeta_ / "wine de prueba" / "llamada.txt"));
        for (std::string l; std::getline(in, l);) r.push_back(l);
        return r;
    }

    CarpetaTemporal carpeta_;
    fs::path wine_;
    plataforma::EntornoCliente entorno_;
};

// The value's text as the registry file carries it: hex(1), UTF-16LE bytes with the final NUL.
std::string valor_hex1(const std::string& archivo_utf16) {
    std::string texto;
    // Skips the two-byte mark, then keeps the low byte of each UTF-16 unit. That is enough because
    // the value's name and its hex digits are ASCII.
    for (size_t i = 2; i + 1 < archivo_utf16.size(); i += 2) texto.push_back(archivo_utf16[i]);  // ASCII syntax
    const std::string marca = "\"PlayerName\"=hex(1):";
    const auto inicio = texto.find(marca);
    // Neither marker text is among the names tested, so a missing value cannot pass for the empty
    // name.
    if (inicio == std::string::npos) return "<sin valor>";
    std::string bytes;
    // Each step covers two hex digits and a comma: 41,00 gives the bytes 41 and 00. Reading stops
    // at the carriage return, so the whole value has to be on one line.
    for (size_t i = inicio + marca.size(); i + 1 < texto.size() && texto[i] != '\r'; i += 3)
        bytes.push_back(static_cast<char>(std::stoi(texto.substr(i, 2), nullptr, 16)));
    // The terminator is required and then removed, so an empty name is stored as 00,00 and comes
    // back as an empty string.
    if (bytes.size() < 2 || bytes.substr(bytes.size() - 2) != std::string(2, '\0')) return "<sin NUL final>";
    bytes.resize(bytes.size() - 2);
    std::string r;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        // Low byte first. The casts to unsigned char matter: where char is signed, the F1 of ñ
        // would otherwise be sign-extended into a wrong code unit.
        char32_t u = static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        // Characters above U+FFFF take two units. The emoji in the test is D83D DE00: 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600. The extra step of 2 then skips the second unit.
        if (u >= 0xd800 && u < 0xdc00 && i + 3 < bytes.size()) {
            const char32_t baja = static_cast<unsigned char>(bytes[i + 2]) | (static_cast<unsigned char>(bytes[i + 3]) << 8);
            u = 0x10000 + ((u - 0xd800) << 10) + (baja - 0xdc00);
            i += 2;
        }
        anadir_utf8(r, u);
    }
    return r;
}

TEST_F(WineFalso, ElNombreVaComoDatosEnUnArchivoQueImportaElRegDeWine) {
    // WINEPREFIX of the launcher's own environment never reaches Wine: the chosen prefix does.
    VariablesDeEntorno variables(Variables{{"WINEPREFIX", "/otro/prefijo"}});
    // Quotes, backslashes, %PATH%, $(x), backticks and /f would each be altered or obeyed if the
    // name passed through a shell or reg's own options. The line break, the empty name and the
    // emoji test the file format.
    const std::string nombres[] = {"Ana", "Añá \"Núñez\" \\ %PATH% $(x) `y` 'z' /f", "línea\r\nsiguiente", "",
                                   "emoji 😀 y 日本"};
    for (const auto& nombre : nombres) {
        SCOPED_TRACE(nombre);
        ASSERT_EQ(plataforma::escribir_texto_registro_cliente(entorno_, "Software\\SAMP", "PlayerName", nombre),
                  std::nullopt);
        // Read without waiting: the registry write returns only after Wine has ended, unlike the
        // start of the client.
        const auto l = llamada();
        // The prefix, reg, import and the file's path: the name itself is never an argument.
        ASSERT_EQ(l.size(), 4u);
        EXPECT_EQ(l[0], entorno_.prefijo.string());
        EXPECT_EQ(l[1], "reg");
        EXPECT_EQ(l[2], "import");
        EXPECT_EQ(l[3].rfind("\\\\?\\unix\\tmp\\zenth-registro-", 0), 0u) << l[3];
        // The allowed set also leaves out the slash, so the path must be written with backslashes
        // throughout.
        EXPECT_EQ(l[3].find_first_not_of("\\?abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-"),
                  std::string::npos)
            << "an ASCII path: no code page has a say in it";
        const auto archivo = pruebas::leer_archivo(carpeta_ / "wine de prueba" / "importado.reg");
        EXPECT_EQ(archivo.rfind("\xff\xfeW\0i\0n\0d\0o\0w\0s\0", 0), 0u) << "UTF-16 with its mark";
        EXPECT_NE(archivo.find(std::string("[\0H\0K\0E\0Y\0_\0C\0U\0R\0R\0E\0N\0T\0_\0U\0S\0E\0R\0\\\0S\0o\0f\0t\0w\0a\0r\0e\0"
                                           "\\\0S\0A\0M\0P\0]\0", 62)),
                  std::string::npos);
        EXPECT_EQ(valor_hex1(archivo), nombre);
        std::string temporal = l[3].substr(8);
        std::replace(temporal.begin(), temporal.end(), '\\', '/');
        EXPECT_FALSE(fs::exists(temporal)) << "the temp file is gone: " << temporal;
    }
}

TEST_F(WineFalso, ElClienteArrancaConWineEnElPrefijoElegido) {
    VariablesDeEntorno variables(Variables{{"WINEPREFIX", "/otro/prefijo"}});
    const auto cliente = carpeta_.escribir("Juego ñ/samp.exe", PE);
    ASSERT_EQ(plataforma::iniciar_cliente_juego(entorno_, cliente, "10.0.0.1:7777"), std::nullopt);
    // The start does not wait for Wine, so the record may appear a little later.
    ASSERT_TRUE(pruebas::esperar_hasta([&] { return fs::exists(carpeta_ / "wine de prueba" / "llamada.txt"); }));
    // The client's path is passed as it is on disk, in one piece despite its space, followed by
    // the address.
    EXPECT_EQ(llamada(), (std::vector<std::string>{entorno_.prefijo.string(), cliente.string(), "10.0.0.1:7777"}));
}

TEST_F(WineFalso, UnPrefijoInservibleOUnWineQueFallaDanUnMensajeClaro) {
    const auto archivo = carpeta_.escribir("un archivo", "x");
    const auto cliente = carpeta_.escribir("samp.exe", PE);
    struct Caso {
        const char* nombre;
        fs::path prefijo;
        std::string fallar;  // what the stand-in fails as: "reg", "wine" or nothing
        std::string registro;  // the start of the registry write's error text
        std::string arranque;  // what the start's error text holds after "No se pudo iniciar <cliente>: "
    } casos[] = {
        {"prefix is a file", archivo, "", "El prefijo de Wine no es una carpeta: " + archivo.string(),
         "El prefijo de Wine no es una carpeta: " + archivo.string()},
        {"no folder to create it in", carpeta_ / "no" / "existe" / "prefijo", "",
         "No existe la carpeta donde Wine crearía el prefijo " + (carpeta_ / "no" / "existe" / "prefijo").string(),
         "No existe la carpeta donde Wine crearía el prefijo"},
        {"a character Wine cannot take in the prefix's path", carpeta_ / "Prefijo \"b\"", "",
         "Wine no puede usar un prefijo cuya ruta tenga alguno de los caracteres",
         "Wine no puede usar un prefijo cuya ruta tenga alguno de los caracteres"},
        {"Wine's reg fails", carpeta_ / "nuevo", "reg",
         "Wine no pudo escribir en el registro (prefijo " + (carpeta_ / "nuevo").string() + "): reg: Acceso denegado.",
         ""},
        {"Wine cannot start in the prefix", carpeta_ / "nuevo", "wine",
         "Wine no pudo escribir en el registro (prefijo " + (carpeta_ / "nuevo").string() +
             "): wine: could not load kernel32.dll, status c0000135",
         "Wine no puede arrancar en el prefijo " + (carpeta_ / "nuevo").string() +
             ": wine: could not load kernel32.dll, status c0000135"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        entorno_.prefijo = c.prefijo;
        std::error_code ec;
        // The error code keeps a missing record, as on the first pass, from throwing.
        fs::remove(carpeta_ / "wine de prueba" / "llamada.txt", ec);
        // All cases share entorno_, so a prefix marked as unusable by one case would make the next
        // one fail for the wrong reason.
        entorno_.prefijo_inservible.clear();
        if (!c.fallar.empty()) carpeta_.escribir("wine de prueba/fallar", c.fallar);
        else fs::remove(carpeta_ / "wine de prueba" / "fallar", ec);

        // Must come before the start: the last case depends on what this call finds out about the
        // prefix.
        const auto registro = plataforma::escribir_texto_registro_cliente(entorno_, "Software\\SAMP", "PlayerName", "Ana");
        ASSERT_TRUE(registro.has_value());
        EXPECT_EQ(registro->rfind(c.registro, 0), 0u) << *registro;
        // Empty for the case where only reg fails: Wine itself runs there, so the start is not
        // expected to fail and is not tried.
        if (!c.arranque.empty()) {
            // The registry write may have left a record; without removing it, the check that Wine
            // was not started would say nothing about the start.
            fs::remove(carpeta_ / "wine de prueba" / "llamada.txt", ec);
            const auto arranque = plataforma::iniciar_cliente_juego(entorno_, cliente, "127.0.0.1:7777");
            ASSERT_TRUE(arranque.has_value());
            // As Wine is not run again here, the kernel32 text of the last case can only come from
            // the registry write before it.
            EXPECT_EQ(arranque->rfind("No se pudo iniciar " + cliente.string() + ": " + c.arranque, 0), 0u) << *arranque;
            EXPECT_FALSE(fs::exists(carpeta_ / "wine de prueba" / "llamada.txt")) << "Wine is not started";
        }
    }
}

}  // namespace
}  // namespace zenth
