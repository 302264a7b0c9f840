// The Linux launcher with a Windows samp.exe (the fake game built with mingw-w64): started
// through the system's Wine in a fresh prefix whose path has spaces, accents, % and a quote, the
// player's name in that prefix's registry, and the monitor watching and killing the Wine-hosted
// game. Each test ends every process of its prefix by pid and then the prefix's wineserver.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include <unistd.h>

#include "launcher/anticheat/procesos_juego.h"
#include "launcher/api/launcher_api.h"
#include "launcher/platform/cliente_juego.h"
#include "launcher/platform/posix/comando_entorno.h"
#include "launcher/base/texto.h"
#include "tests/support/carpeta_temporal.h"
#include "tests/support/consola_capturada.h"
#include "tests/support/juego_falso.h"
#include "tests/support/musica_sonando.h"
#include "tests/support/servicio_prueba.h"
#include "tests/support/ventana_grabadora.h"

extern char** environ;

namespace zenth {
namespace {

namespace fs = std::filesystem;
using pruebas::CarpetaTemporal;
using pruebas::LlamadaUI;

json registro(bool success, const std::string& message) { return {{"success", success}, {"message", message}}; }

std::optional<fs::path> en_path(const std::string& programa) {
    const char* path = std::getenv("PATH");
    std::string lista = path != nullptr ? path : "";
    size_t inicio = 0;
    while (inicio <= lista.size()) {
        size_t fin = lista.find(':', inicio);
        if (fin == std::string::npos) fin = lista.size();
        const fs::path candidato = fs::path(lista.substr(inicio, fin - inicio)) / programa;
        if (!candidato.parent_path().empty() && access(candidato.c_str(), X_OK) == 0) return candidato;
        inicio = fin + 1;
    }
    return std::nullopt;
}

// Wine as the launcher looks for it by default.
std::optional<fs::path> wine_del_sistema() {
    if (auto w = en_path("wine")) return w;
    return en_path("wine64");
}

// The test's environment with WINEPREFIX set, for commands run in a prefix.
class Variables {
public:
    explicit Variables(const fs::path& prefijo) {
        for (char** e = environ; *e != nullptr; ++e)
            if (std::string_view(*e).rfind("WINEPREFIX=", 0) != 0) textos_.emplace_back(*e);
        textos_.push_back("WINEPREFIX=" + prefijo.string());
        for (auto& t : textos_) punteros_.push_back(t.data());
        punteros_.push_back(nullptr);
    }
    char* const* datos() { return punteros_.data(); }

private:
    std::vector<std::string> textos_;
    std::vector<char*> punteros_;
};

std::string leer_proc(pid_t pid, const char* archivo) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + archivo, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string en_minusculas(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// UTF-16LE (with or without its mark) to UTF-8; enough for the texts these tests write.
std::string utf8_de_utf16le(const std::string& bytes) {
    std::string r;
    size_t i = bytes.rfind("\xff\xfe", 0) == 0 ? 2 : 0;
    for (; i + 1 < bytes.size(); i += 2) {
        char32_t u = static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        if (u >= 0xd800 && u < 0xdc00 && i + 3 < bytes.size()) {
            const char32_t baja = static_cast<unsigned char>(bytes[i + 2]) | (static_cast<unsigned char>(bytes[i + 3]) << 8);
            u = 0x10000 + ((u - 0xd800) << 10) + (baja - 0xdc00);
            i += 2;
        }
        anadir_utf8(r, u);
    }
    return r;
}

// A Wine prefix that does not exist yet, at a path with spaces, accents, % and a quote, under a
// temp folder. The destructor kills every process of the prefix by its pid, then ends its
// wineserver.
class PrefijoNuevo {
public:
    explicit PrefijoNuevo(fs::path wine) : wine_(std::move(wine)), ruta_(raiz_ / "Prefijo de Wine ñandú 100% 'a'") {}

    ~PrefijoNuevo() {
        // Every program of the prefix by its pid; the server last, by Wine's own way to end it.
        for (const pid_t pid : procesos())
            if (leer_proc(pid, "comm").rfind("wineserver", 0) != 0) pruebas::terminar_por_pid(pid);
        const auto servidor = wine_.parent_path() / "wineserver";
        ejecutar({fs::exists(servidor) ? servidor.string() : "wineserver", "-k"}, std::chrono::seconds(30));
    }

    const fs::path& ruta() const { return ruta_; }
    fs::path operator/(const fs::path& p) const { return ruta_ / p; }

    // Runs a command in the prefix; its standard error lands in the output too.
    plataforma::SalidaComando ejecutar(const std::vector<std::string>& argumentos,
                                       std::chrono::milliseconds limite = std::chrono::seconds(120)) const {
        Variables v(ruta_);
        return plataforma::posix::ejecutar_comando_en_entorno(argumentos, v.datos(), true, limite);
    }

    // The live processes started in this prefix, those whose program (argv[0]'s last component,
    // either separator) is `programa` in any letter case when it is given.
    std::vector<pid_t> procesos(const std::string& programa = "") const {
        std::vector<pid_t> r;
        const std::string marca = "WINEPREFIX=" + ruta_.string();
        std::error_code ec;
        for (const auto& e : fs::directory_iterator("/proc", ec)) {
            const auto nombre = e.path().filename().string();
            if (nombre.empty() || !std::all_of(nombre.begin(), nombre.end(), ::isdigit)) continue;
            const auto pid = static_cast<pid_t>(std::stol(nombre));
            if (pid == getpid()) continue;
            const std::string entorno = leer_proc(pid, "environ");
            if (entorno.find(marca + '\0') != 0 && entorno.find('\0' + marca + '\0') == std::string::npos) continue;
            if (!programa.empty()) {
                std::string argv0 = leer_proc(pid, "cmdline");
                argv0 = argv0.substr(0, argv0.find('\0'));
                const auto barra = argv0.find_last_of("/\\");
                if (en_minusculas(barra == std::string::npos ? argv0 : argv0.substr(barra + 1)) != en_minusculas(programa))
                    continue;
            }
            if (pruebas::proceso_vivo(pid)) r.push_back(pid);
        }
        return r;
    }

    // The value as the prefix's registry holds it: `reg query` shows it is there as REG_SZ, and
    // `reg export` (UTF-16) gives its exact text, or nullopt when Wine reports no such value.
    std::optional<std::string> nombre_jugador() const {
        const auto consulta = ejecutar({wine_.string(), "reg", "query", "HKCU\\Software\\SAMP", "/v", "PlayerName"});
        if (consulta.codigo_salida != 0) return std::nullopt;
        EXPECT_NE(consulta.salida.find("REG_SZ"), std::string::npos) << consulta.salida;
        const fs::path exportado = raiz_ / "exportado.reg";
        const auto exportar = ejecutar({wine_.string(), "reg", "export", "HKCU\\Software\\SAMP",
                                        "\\\\?\\unix" + exportado.string(), "/y"});
        EXPECT_EQ(exportar.codigo_salida, 0) << exportar.salida;
        const std::string texto = utf8_de_utf16le(pruebas::leer_archivo(exportado));
        const std::string clave = "\"PlayerName\"=\"";
        const auto inicio = texto.find(clave);
        if (inicio == std::string::npos) return std::nullopt;
        const auto fin = texto.find("\"\r\n", inicio + clave.size());
        return texto.substr(inicio + clave.size(), fin - inicio - clave.size());
    }

private:
    CarpetaTemporal raiz_;
    fs::path wine_;
    fs::path ruta_;
};

// A launcher at a temp base folder with a passed scan, the reference service that knows the
// player, and a game folder inside a fresh prefix's drive_c whose samp.exe is the Windows fake
// game. Game processes, monitors and the prefix end with it.
class Escena {
public:
    explicit Escena(const fs::path& wine) : prefijo(wine) {
        anterior_ = fs::current_path();
        fs::current_path(base.ruta());
        juego = prefijo / "drive_c" / "Juegos" / "GTA San Andreas ñ";
        fs::create_directories(juego);
        cliente = juego / "samp.exe";
        fs::copy_file(ZENTH_JUEGO_FALSO_WINDOWS, cliente);
        std::ofstream(juego / "gta_sa.exe") << "juego";
        std::ofstream(juego / "zenth_token.bin") << "senuelo";
        web->registrar_jugador("Ana Núñez");

        auto opciones = web.opciones();
        // Wine takes a moment to bring a program up; the monitor's first look must find it.
        opciones.periodo_monitor = std::chrono::milliseconds(4000);
        opciones.ciclos_por_reverificacion = 1;
        opciones.timeout_verificacion = std::chrono::milliseconds(5000);
        opciones.timeout_whitelist = std::chrono::milliseconds(5000);
        api = std::make_unique<LauncherAPI>(&ventana, opciones);
        api->player_name.escribir("Ana");
        api->gta_folder_path.escribir(juego.string());
        api->escaneo_exitoso = true;
    }

    ~Escena() {
        api->monitoreando = false;
        for (const pid_t pid : prefijo.procesos("samp.exe")) EXPECT_TRUE(pruebas::terminar_por_pid(pid)) << pid;
        EXPECT_TRUE(pruebas::esperar_hasta([&] { return api->monitores_en_curso() == 0; }, 30000));
        std::error_code ec;
        fs::current_path(anterior_, ec);
    }

    // The fake game's records (its Windows pid, arguments and working directory).
    std::vector<pruebas::RegistroJuegoFalso> clientes() const { return pruebas::registros_juego_falso(cliente); }

    size_t verificaciones() { return web->peticiones_a("/api/verificar.php").size(); }

    CarpetaTemporal base;
    PrefijoNuevo prefijo;
    fs::path juego;
    fs::path cliente;
    pruebas::ServicioPrueba web;
    pruebas::VentanaGrabadora ventana;
    pruebas::ConsolaCapturada consola;
    std::unique_ptr<LauncherAPI> api;

private:
    fs::path anterior_;
};

class JuegoEnWineConJuego : public pruebas::PruebaConJuego {
protected:
    void SetUp() override {
        pruebas::PruebaConJuego::SetUp();
        if (std::string(ZENTH_JUEGO_FALSO_WINDOWS).empty())
            GTEST_SKIP() << "no Windows build of the fake game: x86_64-w64-mingw32-g++-posix was missing at configure time";
        auto w = wine_del_sistema();
        if (!w) GTEST_SKIP() << "no Wine: neither wine nor wine64 is on PATH (Debian: apt install wine)";
        wine_ = *w;
        // The launcher takes Wine from PATH here, not from a choice left in the environment; Wine's
        // optional components are not offered (no dialog can wait for an answer).
        unsetenv("ZENTH_WINE");
        setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);
        setenv("WINEDEBUG", "-all", 1);
    }

    fs::path wine_;
};

TEST_F(JuegoEnWineConJuego, ArrancaEnUnPrefijoNuevoConElNombreEnSuRegistroYElMonitorLoVe) {
    pruebas::MusicaSonando musica;
    Escena e(wine_);
    ASSERT_EQ(e.api->lanzar_juego("  Ana Núñez  "), registro(true, "Juego iniciado correctamente"));

    EXPECT_TRUE(e.consola.contiene("[LAUNCHER] Juego de Windows mediante Wine: " + fs::absolute(wine_).string() +
                                   " | prefijo: " + e.prefijo.ruta().string()))
        << testing::PrintToString(e.consola.lineas());
    EXPECT_TRUE(e.consola.contiene("[LAUNCHER] Lanzando juego hacia 127.0.0.1:7777"));
    EXPECT_FALSE(fs::exists(e.base / "registro-hkcu.json")) << "the name goes to the prefix, not the stand-in";
    EXPECT_TRUE(fs::is_directory(e.prefijo / "drive_c" / "windows" / "system32")) << "Wine made the prefix";
    EXPECT_EQ(e.ventana.scripts(), std::vector<std::string>{"location.reload()"});

    // The Windows program runs: its one argument, the launcher's working directory as Wine sees it.
    std::vector<pruebas::RegistroJuegoFalso> clientes;
    ASSERT_TRUE(pruebas::esperar_hasta([&] { return (clientes = e.clientes()).size() == 1; }, 60000));
    ASSERT_EQ(clientes[0].argv.size(), 2u);
    EXPECT_EQ(en_minusculas(clientes[0].argv[0]), "c:\\juegos\\gta san andreas ñ\\samp.exe");
    EXPECT_EQ(clientes[0].argv[1], "127.0.0.1:7777");
    std::string cwd_windows = "Z:" + fs::canonical(e.base.ruta()).string();
    std::replace(cwd_windows.begin(), cwd_windows.end(), '/', '\\');
    EXPECT_EQ(en_minusculas(clientes[0].cwd), en_minusculas(cwd_windows));
    EXPECT_EQ(e.prefijo.procesos("samp.exe").size(), 1u);
    EXPECT_TRUE(anticheat::hay_proceso_de_juego());

    EXPECT_EQ(e.prefijo.nombre_jugador(), "Ana Núñez");

    // The monitor's cycles find the game running (a cycle that did not would end it): two
    // re-verifications after the launch's own.
    ASSERT_TRUE(pruebas::esperar_hasta([&] { return e.verificaciones() >= 3; }, 60000));
    EXPECT_TRUE(e.api->monitoreando);
    EXPECT_TRUE(e.ventana.llamadas_a("mostrarArchivoBaneado").empty());
    EXPECT_EQ(e.ventana.scripts(), std::vector<std::string>{"location.reload()"});
    EXPECT_TRUE(pruebas::MusicaSonando::pausada());
}

TEST_F(JuegoEnWineConJuego, UnAsiCierraElJuegoDeWineYNadaMas) {
    Escena e(wine_);
    ASSERT_EQ(e.api->lanzar_juego("Ana Núñez"), registro(true, "Juego iniciado correctamente"));
    ASSERT_TRUE(pruebas::esperar_hasta([&] { return e.prefijo.procesos("samp.exe").size() == 1; }, 60000));
    const pid_t juego = e.prefijo.procesos("samp.exe").front();

    // Another Windows program in the same prefix whose name is like the game's, told about
    // samp.exe on its command line: a helper, not the game.
    const auto ayudante = e.juego / "samp.exe.ayudante.exe";
    fs::copy_file(ZENTH_JUEGO_FALSO_WINDOWS, ayudante);
    plataforma::EntornoCliente entorno;
    entorno.mediante_wine = true;
    entorno.wine = wine_;
    entorno.prefijo = e.prefijo.ruta();
    ASSERT_EQ(plataforma::iniciar_cliente_juego(entorno, ayudante, "samp.exe"), std::nullopt);
    ASSERT_TRUE(pruebas::esperar_hasta([&] { return e.prefijo.procesos("samp.exe.ayudante.exe").size() == 1; }, 60000));
    const pid_t otro = e.prefijo.procesos("samp.exe.ayudante.exe").front();
    const auto servicios = e.prefijo.procesos("services.exe");
    ASSERT_FALSE(servicios.empty());

    // A cycle has passed with the game running; then a plugin appears.
    ASSERT_TRUE(pruebas::esperar_hasta([&] { return e.verificaciones() >= 2; }, 60000));
    ASSERT_TRUE(e.api->monitoreando);
    std::ofstream(e.juego / "mod.asi") << "trampa";

    ASSERT_TRUE(pruebas::esperar_hasta([&] { return !e.api->monitoreando; }, 60000));
    EXPECT_EQ(e.ventana.llamadas_a("mostrarArchivoBaneado"),
              (std::vector<LlamadaUI>{{"mostrarArchivoBaneado",
                                       json::array({"Anti-Cheat Activo", "",
                                                    "Se detectó un archivo no autorizado en plena partida: mod.asi"})}}));
    EXPECT_TRUE(pruebas::esperar_fin(juego)) << "the Wine-hosted game is killed";
    EXPECT_TRUE(pruebas::proceso_vivo(otro)) << "the other program is not";
    for (const pid_t pid : servicios) EXPECT_TRUE(pruebas::proceso_vivo(pid)) << "nor Wine's own services";
    EXPECT_FALSE(anticheat::hay_proceso_de_juego());
    pruebas::terminar_por_pid(otro);
}

// No usable Wine: the launch fails as a failed start does, and says what to install. Runs where
// Wine is missing too: the client only has to look like a Windows program.
class SinWineConJuego : public pruebas::PruebaConJuego {};

TEST_F(SinWineConJuego, ElLanzamientoFallaConUnMensajeClaro) {
    CarpetaTemporal sin_wine;
    const auto no_ejecutable = sin_wine.escribir("wine", "#!/bin/sh\n");
    struct Caso {
        const char* nombre;
        std::optional<std::string> zenth_wine;
        std::string contiene;
    } casos[] = {
        {"no wine on PATH", std::nullopt, "No se encontró Wine (ni wine ni wine64 en el PATH)."},
        {"ZENTH_WINE not executable", no_ejecutable.string(), "ZENTH_WINE no nombra un programa ejecutable"},
        {"ZENTH_WINE missing", "/no/existe/wine", "ZENTH_WINE no nombra un programa ejecutable"},
    };
    const std::string path_original = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        // The environment changes only while no launcher thread runs.
        setenv("PATH", sin_wine.ruta().c_str(), 1);
        if (c.zenth_wine) setenv("ZENTH_WINE", c.zenth_wine->c_str(), 1);
        {
            pruebas::MusicaSonando musica;
            CarpetaTemporal base;
            CarpetaTemporal juego;
            const auto anterior = fs::current_path();
            fs::current_path(base.ruta());
            const auto cliente = juego.escribir("samp.exe", std::string("MZ\x90\0", 4) + " un programa de Windows");
            juego.escribir("gta_sa.exe", "juego");
            pruebas::ServicioPrueba web;
            web->registrar_jugador("Ana");
            pruebas::VentanaGrabadora ventana;
            pruebas::ConsolaCapturada consola;
            {
                LauncherAPI api(&ventana, web.opciones());
                api.player_name.escribir("Ana");
                api.gta_folder_path.escribir(juego.ruta().string());
                api.escaneo_exitoso = true;

                const auto r = api.lanzar_juego();
                EXPECT_EQ(r["success"], false);
                const std::string mensaje = r["message"];
                EXPECT_EQ(mensaje.rfind("No se pudo iniciar " + cliente.string() + ": ", 0), 0u) << mensaje;
                EXPECT_NE(mensaje.find(c.contiene), std::string::npos) << mensaje;
                EXPECT_NE(mensaje.find("hace falta Wine"), std::string::npos) << mensaje;
                EXPECT_NE(mensaje.find("sudo apt install wine"), std::string::npos) << mensaje;
                // As any failed start: the name step reported, the music paused, nothing reloaded,
                // no monitor.
                const auto lineas = consola.lineas();
                ASSERT_EQ(lineas.size(), 2u) << testing::PrintToString(lineas);
                EXPECT_EQ(lineas[0].rfind("[ERROR] No se pudo actualizar el nombre en el registro: ", 0), 0u);
                EXPECT_NE(lineas[0].find(c.contiene), std::string::npos) << lineas[0];
                EXPECT_EQ(lineas[1], "[LAUNCHER] Lanzando juego hacia 127.0.0.1:7777");
                EXPECT_TRUE(ventana.scripts().empty());
                EXPECT_FALSE(api.monitoreando);
                EXPECT_EQ(api.monitores_en_curso(), 0);
                EXPECT_TRUE(pruebas::MusicaSonando::pausada());
                EXPECT_FALSE(fs::exists(base / "registro-hkcu.json"));
            }
            fs::current_path(anterior);
        }
        setenv("PATH", path_original.c_str(), 1);
        unsetenv("ZENTH_WINE");
    }
}

}  // namespace
}  // namespace zenth
