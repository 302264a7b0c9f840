/*
 * Runs the local page server on loopback ports and checks what comes back for each path, link,
 * host name and port clash. The main fixture fills one temporary folder as the base and another as
 * the outside, then starts a server on its own thread; requests go out as raw paths, and the tests
 * compare status, body and headers. The alias fixture adds helpers for a plain refusal and a plain
 * page. The remaining tests drive binding, start-up and the probe directly. A server must be bound
 * before it serves, must have answered once before it is stopped, and must be stopped before its
 * thread is joined.
 */
#include <atomic>
#include <cctype>
#include <future>
#include <iostream>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "launcher/servidor_local.h"
#include "tests/support/carpeta_temporal.h"
#include "tests/support/conexion_tcp.h"
#include "tests/support/consola_capturada.h"

namespace zenth {
namespace {

namespace fs = std::filesystem;
using pruebas::CarpetaTemporal;

// A ServidorLocal serving on a thread of its own for the life of the object.
class ServidorEnHilo {
public:
    // Port 0 lets the system pick a free port, so tests running side by side do not collide. On
    // return the server has already answered one request.
    explicit ServidorEnHilo(const fs::path& raiz) : servidor_(raiz) {
        const auto error = servidor_.enlazar(0);
        // A value from enlazar() is the reason it failed. It is thrown because a constructor
        // cannot use gtest's ASSERT macros.
        if (error) throw std::runtime_error(*error);
        hilo_ = std::thread([this] { servidor_.servir(); });
        // detener() only stops a server that is already listening.
        httplib::Client cliente("127.0.0.1", puerto());
        // Any HTTP answer will do, even the 404 that "/" gets: the result is false only when no
        // response came at all.
        if (!pruebas::esperar_hasta([&] { return static_cast<bool>(cliente.Get("/")); }, 10000))
            throw std::runtime_error("the server never answered");
    }
    // The stop comes first because servir() holds the thread until then; joining first would wait
    // forever. Both happen before the members are destroyed, so the thread never uses a dead
    // server.
    ~ServidorEnHilo() {
        servidor_.detener();
        hilo_.join();
    }
    // The real port, known only after binding, since the constructor asked for 0.
    int puerto() const { return servidor_.puerto(); }

private:
    // Declared before hilo_, so it exists before the thread that uses it and is destroyed after
    // it.
    ServidorLocal servidor_;
    std::thread hilo_;
};

// A base directory with files of several kinds, and a secret next to it that no request may read.
class ServidorLocalTest : public ::testing::Test {
protected:
    // The same text is put in secreto.txt outside the base and in despliegue.json inside it, so
    // one search of a response body detects a leak of either.
    static constexpr const char* SECRETO = "contenido-secreto-fuera-de-la-base";

    void SetUp() override {
        base.escribir("UI/index.html", "<h1>pagina</h1>");
        base.escribir("UI/app.JS", "console.log(1);");
        base.escribir("UI/estilo.css", "body{}");
        base.escribir("UI/logo.png", "\x89PNG");
        base.escribir("UI/intro.wav", "RIFF");
        base.escribir("launcher-config.json", R"({"player_name": "Ana"})");
        // The length is given because the first byte is NUL: built from the bare literal, the
        // string would be empty.
        base.escribir("datos.bin", std::string("\0\1\2", 3));
        base.escribir("con espacio.txt", "espacio");
        base.escribir("ñandú.txt", "no ascii");
        base.escribir("vacio.txt", "");
        fuera.escribir("secreto.txt", SECRETO);
        base.escribir("despliegue.json", std::string(R"({"LAUNCHER_KEY": ")") + SECRETO + "\"}");
        // Two links lead out of the base, one leads to a page inside it, and one to
        // despliegue.json. The last stays within the base, so checking only where a link ends up
        // would let it through.
        if (pruebas::hay_enlaces_simbolicos()) {
            pruebas::crear_enlace(fuera / "secreto.txt", base / "enlace-fuera.txt");
            pruebas::crear_enlace_carpeta(fuera.ruta(), base / "carpeta-fuera");
            pruebas::crear_enlace(base / "UI" / "index.html", base / "enlace-dentro.html");
            pruebas::crear_enlace(base / "despliegue.json", base / "UI" / "enlace-despliegue.json");
        }
        servidor = std::make_unique<ServidorEnHilo>(base.ruta());
    }

    // Each call makes its own client, so several threads may call it at once. The result is empty
    // when no answer came, and must be tested before it is read. A Host in cabeceras takes the
    // place of the one the client would send.
    httplib::Result pedir(const std::string& ruta_cruda, httplib::Headers cabeceras = {}) const {
        httplib::Client cliente("127.0.0.1", servidor->puerto());
        cliente.set_url_encode(false);  // the path goes out byte for byte, as an attacker would send it
        return cliente.Get(ruta_cruda, cabeceras);
    }

    CarpetaTemporal base;
    CarpetaTemporal fuera;
    // Declared after the two folders, so it is destroyed first: the server has stopped before the
    // files it serves are removed.
    std::unique_ptr<ServidorEnHilo> servidor;
};

TEST_F(ServidorLocalTest, SirveLosArchivosDeLaBaseConSuTipoDeContenido) {
    struct Caso {
        const char* ruta;
        const char* cuerpo;
        const char* tipo;
    };
    // The query takes no part in finding the file, even with "../" in it. %69 decodes to "i", so
    // "/UI/%69ndex.html" is index.html, and "app.JS" shows that the extension is matched without
    // regard to case.
    const Caso casos[] = {
        {"/UI/index.html", "<h1>pagina</h1>", "text/html; charset=utf-8"},
        {"/UI/index.html?v=3&x=/../../secreto.txt", "<h1>pagina</h1>", "text/html; charset=utf-8"},
        {"/UI/%69ndex.html", "<h1>pagina</h1>", "text/html; charset=utf-8"},
        {"/launcher-config.json", R"({"player_name": "Ana"})", "application/json"},
        {"/UI/app.JS", "console.log(1);", "text/javascript; charset=utf-8"},
        {"/UI/estilo.css", "body{}", "text/css; charset=utf-8"},
        {"/UI/logo.png", "\x89PNG", "image/png"},
        {"/UI/intro.wav", "RIFF", "audio/wav"},
        {"/con%20espacio.txt", "espacio", "text/plain; charset=utf-8"},
        {"/%C3%B1and%C3%BA.txt", "no ascii", "text/plain; charset=utf-8"},
        {"/vacio.txt", "", "text/plain; charset=utf-8"},
        {"/enlace-dentro.html", "<h1>pagina</h1>", "text/html; charset=utf-8"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.ruta);
        if (std::string_view(c.ruta).starts_with("/enlace") && !pruebas::hay_enlaces_simbolicos()) continue;
        const auto res = pedir(c.ruta);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(res->body, c.cuerpo);
        EXPECT_EQ(res->get_header_value("Content-Type"), c.tipo);
    }
    // Asked for apart from the table, whose const char* bodies would end at the first NUL byte.
    const auto binario = pedir("/datos.bin");
    ASSERT_TRUE(binario);
    EXPECT_EQ(binario->body, std::string("\0\1\2", 3));
    EXPECT_EQ(binario->get_header_value("Content-Type"), "application/octet-stream");
}

TEST_F(ServidorLocalTest, Responde404CuandoNoHayArchivo) {
    // A path is decoded once: "/%252e%252e/" becomes a folder literally called "%2e%2e", which
    // does not exist, so the answer is 404. A second decoding would turn it into "..". Folders
    // give 404 too, with no listing or index page, and "/etc/passwd" is looked up under the base.
    for (const char* ruta : {"/no-existe.html", "/UI/", "/UI", "/", "/%252e%252e/secreto.txt", "/etc/passwd"}) {
        SCOPED_TRACE(ruta);
        const auto res = pedir(ruta);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 404);
    }
}

TEST_F(ServidorLocalTest, NingunaPeticionSaleDeLaBase) {
    const std::string vecina = fuera.ruta().filename().string();
    const std::string absoluta = fuera.ruta().string();
    // Keep the order: the stricter check further down picks entries 0, 2, 5, 6, 11 and 12 by
    // position.
    const std::string rutas[] = {
        "/../" + vecina + "/secreto.txt",
        "/UI/../../" + vecina + "/secreto.txt",
        "/%2e%2e/" + vecina + "/secreto.txt",
        "/%2E%2E/" + vecina + "/secreto.txt",
        "/UI/%2e%2e/%2e%2e/" + vecina + "/secreto.txt",
        "/..%2f" + vecina + "%2fsecreto.txt",
        "/..%5c" + vecina + "%5csecreto.txt",
        "/UI\\..\\..\\" + vecina + "\\secreto.txt",
        "/" + absoluta + "/secreto.txt",
        "//" + absoluta.substr(1) + "/secreto.txt",
        "/%2f" + absoluta.substr(1) + "%2fsecreto.txt",
        "/enlace-fuera.txt",
        "/carpeta-fuera/secreto.txt",
        "/C:/secreto.txt",
        "/secreto.txt%00.html",
        "/despliegue.json",
        "/%64espliegue.json",
        "/UI/enlace-despliegue.json",
    };
    for (const auto& ruta : rutas) {
        SCOPED_TRACE(ruta);
        const auto res = pedir(ruta);
        ASSERT_TRUE(res);
        // Either status is accepted here, since a path may be refused for its form or simply name
        // no file. What must hold for each is that the body, error pages included, lacks the
        // secret.
        EXPECT_TRUE(res->status == 403 || res->status == 404) << res->status;
        EXPECT_EQ(res->body.find(SECRETO), std::string::npos);
    }
    // Every way of spelling ".." and every link that leads out is refused outright.
    std::vector<std::string> rechazadas = {rutas[0], rutas[2], rutas[5], rutas[6]};
    // Without symbolic links these two names were never created, and a missing name is not certain
    // to give 403.
    if (pruebas::hay_enlaces_simbolicos()) rechazadas.insert(rechazadas.end(), {rutas[11], rutas[12]});
    for (const auto& ruta : rechazadas) {
        const auto res = pedir(ruta);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 403) << ruta;
    }
}

// Windows opens one file under many names: with dots and spaces dropped from the end, through a
// stream name, in any case, by its short (8.3) name, through a link or a junction. None of them
// may reach the deployment file or leave the base, and the plain names go on working.
class ServidorLocalAliasTest : public ServidorLocalTest {
protected:
    // Stricter than the test above: only 403 passes, so a 404 for a name that happens not to exist
    // counts as a failure. A failed ASSERT leaves this helper but not the test that called it.
    void esperar_rechazo(const std::vector<std::string>& rutas) const {
        for (const auto& ruta : rutas) {
            SCOPED_TRACE(ruta);
            const auto res = pedir(ruta);
            ASSERT_TRUE(res);
            EXPECT_EQ(res->status, 403);
            EXPECT_EQ(res->body.find(SECRETO), std::string::npos);
        }
    }
    // The counterpart of esperar_rechazo: the alias must give the page's own content and type,
    // which shows that the refusals do not catch harmless names as well.
    void esperar_pagina(const std::string& ruta) const {
        SCOPED_TRACE(ruta);
        const auto res = pedir(ruta);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(res->body, "<h1>pagina</h1>");
        EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8");
    }
};

TEST_F(ServidorLocalAliasTest, LosNombresQueWindowsReescribeSeRechazan) {
    // These are refused for their spelling, on any platform and whether or not a file is there:
    // the base holds no "nul" or "COM1", yet the answer is 403. A bad segment counts in the middle
    // of a path too, as in "/UI%20/index.html".
    esperar_rechazo({
        "/despliegue.json.", "/despliegue.json%20", "/despliegue.json..", "/despliegue.json.%20",
        "/despliegue.json%20.", "/despliegue.json::$DATA", "/despliegue.json:$DATA", "/UI./../despliegue.json",
        "/./despliegue.json", "/UI%20/index.html", "/nul", "/con.txt", "/UI/aux.html", "/COM1",
    });
    // Another case is another file where the file system tells them apart (404 there).
    for (const char* ruta : {"/DESPLIEGUE.JSON", "/Despliegue.Json", "/dESPLIEGUE.JSON"}) {
        SCOPED_TRACE(ruta);
        const auto res = pedir(ruta);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, pruebas::distingue_mayusculas() ? 404 : 403);
        EXPECT_EQ(res->body.find(SECRETO), std::string::npos);
    }
    // Where case is ignored, a page in another case must still be served, so the 403 above comes
    // from the file reached and not from the capitals.
    if (!pruebas::distingue_mayusculas()) esperar_pagina("/ui/INDEX.HTML");
}

TEST_F(ServidorLocalAliasTest, ElNombreCortoNoLeeElDespliegue) {
    const auto corto = pruebas::nombre_corto(base / "despliegue.json");
    if (!corto) GTEST_SKIP() << "the file system keeps no short (8.3) names here";
    std::string minusculas = *corto;
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which a plain char can hold.
    for (char& c : minusculas) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    esperar_rechazo({"/" + *corto, "/" + minusculas, "/UI/../" + *corto, "/" + *corto + "."});
    // Any other file is served by its short name too, typed by its long one.
    base.escribir("UI/pagina-de-inicio.html", "<h1>pagina</h1>");
    const auto corto_pagina = pruebas::nombre_corto(base / "UI" / "pagina-de-inicio.html");
    // An assertion and not a skip: the first lookup already showed that short names are kept here.
    ASSERT_TRUE(corto_pagina);
    esperar_pagina("/UI/" + *corto_pagina);
}

TEST_F(ServidorLocalAliasTest, NingunEnlaceSaleDeLaBaseNiLeeElDespliegue) {
    // The chain stops at the first link that cannot be made, and the test is then skipped as a
    // whole. The names differ from those SetUp() may already have created.
    const bool enlaces = pruebas::crear_enlace_si_se_puede(fuera.ruta(), base / "enlace") &&
                         pruebas::crear_enlace_si_se_puede(fuera / "secreto.txt", base / "enlace-secreto.txt") &&
                         pruebas::crear_enlace_si_se_puede(base / "despliegue.json", base / "UI" / "otro.json") &&
                         pruebas::crear_enlace_si_se_puede(base / "UI", base / "enlace-ui");
    if (!enlaces) GTEST_SKIP() << "this system makes no symbolic links";
    // "/enlace-ui/otro.json" passes through two links, first to the UI folder and then to
    // despliegue.json, so resolving only one of them would not reveal the target.
    esperar_rechazo({"/enlace/secreto.txt", "/enlace-secreto.txt", "/UI/otro.json", "/enlace-ui/otro.json"});
    // A link that stays inside leads where it leads.
    esperar_pagina("/enlace-ui/index.html");
}

TEST_F(ServidorLocalAliasTest, NingunaUnionSaleDeLaBase) {
    // Making the junction is not enough: secreto.txt must be visible through it, or a refusal
    // would prove nothing.
    if (!pruebas::crear_union(fuera.ruta(), base / "union-fuera") || !fs::exists(base / "union-fuera" / "secreto.txt"))
        GTEST_SKIP() << "this system makes no junctions (NTFS mount points)";
    ASSERT_TRUE(pruebas::crear_union(base / "UI", base / "union-ui"));
    // The second path enters UI through a junction and climbs back with "..", to reach
    // despliegue.json without leaving the base.
    esperar_rechazo({"/union-fuera/secreto.txt", "/union-ui/../despliegue.json"});
    esperar_pagina("/union-ui/index.html");
}

TEST(ServidorLocal, NombresQueWindowsReescribe) {
    struct Caso {
        const char* segmento;
        bool reescrito;
    };
    // A segment counts as rewritten if it ends in a dot or space, holds a colon, or is a device
    // name in any case. Extensions and spaces before them do not save a device name: "nul.tar.gz"
    // and "nul .txt" are both true. "com" and "lpt" need exactly one digit, superscripts included,
    // so "com1" is true and "com10" false. In the last entry the literal is split because the "a"
    // after \xB1 would be read as another hex digit.
    const Caso casos[] = {
        {"despliegue.json.", true}, {"despliegue.json ", true},  {"despliegue.json. .", true}, {"...", true},
        {"a::$DATA", true},         {"C:", true},                {"con", true},                {"CON", true},
        {"Con.txt", true},          {"nul.tar.gz", true},        {"nul .txt", true},           {"prn", true},
        {"aux.html", true},         {"com1", true},              {"COM9.log", true},           {"com0", true},
        {"lpt1", true},             {"LPT9.x", true},            {"com\xC2\xB9", true},        {"lpt\xC2\xB3.txt", true},
        {"conin$", true},           {"CONOUT$.txt", true},       {"despliegue.json", false},   {"index.html", false},
        {".oculto", false},         {"console.txt", false},      {"com10", false},             {"lpt", false},
        {"com", false},             {"nul_", false},             {"auxiliar.js", false},       {"a.b.c", false},
        {"con espacio.txt", false}, {"comx", false},             {"\xC3\xB1" "and\xC3\xBA.txt", false},
    };
    for (const auto& c : casos) EXPECT_EQ(nombre_reescrito_por_windows(c.segmento), c.reescrito) << c.segmento;
}

// Browsers open connections ahead of need and may leave them idle; each then holds a serving
// thread until its read time-out. The page must not wait behind them.
TEST_F(ServidorLocalTest, LasConexionesInactivasNoRetienenLaPagina) {
    std::vector<std::unique_ptr<pruebas::ConexionTcp>> inactivas;
    // One fewer than CONEXIONES_SIMULTANEAS, which leaves a single place for the page's request.
    for (int i = 0; i < CONEXIONES_SIMULTANEAS - 1; ++i)
        inactivas.push_back(std::make_unique<pruebas::ConexionTcp>(servidor->puerto()));
    httplib::Client cliente("127.0.0.1", servidor->puerto());
    // Long enough for a server that serves one connection at a time to get through every idle one.
    cliente.set_connection_timeout(std::chrono::seconds(120));
    // With so long a wait, a server that handled connections one by one could still return the
    // page, so the checks on the idle connections at the end are what tell the two apart.
    cliente.set_read_timeout(std::chrono::seconds(120));
    const auto res = cliente.Get("/UI/index.html");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, "<h1>pagina</h1>");
    // The page came while every idle connection was still open and waiting: it did not stand in
    // line behind them until each ran out its time-out and was closed.
    for (size_t i = 0; i < inactivas.size(); ++i)
        EXPECT_FALSE(inactivas[i]->cerrada_por_el_otro_extremo()) << "idle connection " << i;
}

// Many requests at once, more than the threads and their backlog, are all answered, each rightly.
TEST_F(ServidorLocalTest, AtiendeMuchasPeticionesALaVez) {
    constexpr int PETICIONES = 6 * CONEXIONES_SIMULTANEAS;
    std::vector<std::future<std::pair<int, std::string>>> respuestas;
    for (int i = 0; i < PETICIONES; ++i) {
        // std::launch::async gives each request its own thread. The default policy may put the
        // call off until get(), which would send them one after another.
        respuestas.push_back(std::async(std::launch::async, [this, i] {
            const auto res = pedir(i % 2 ? "/UI/index.html" : "/despliegue.json");
            // Status 0 stands for no answer; it matches neither expected value, so a dropped
            // request fails below with its index.
            return res ? std::make_pair(res->status, res->body) : std::make_pair(0, std::string());
        }));
    }
    for (int i = 0; i < PETICIONES; ++i) {
        const auto [estado, cuerpo] = respuestas[i].get();
        // Odd requests want the page and even ones a refusal: request 3 expects 200, request 4
        // expects 403. Mixing them would expose an answer sent to the wrong connection.
        EXPECT_EQ(estado, i % 2 ? 200 : 403) << i;
        if (i % 2) {
            EXPECT_EQ(cuerpo, "<h1>pagina</h1>") << i;
        }
    }
}

TEST_F(ServidorLocalTest, RechazaOtrosNombresDeAnfitrion) {
    const auto ajeno = pedir("/UI/index.html", {{"Host", "atacante.example:" + std::to_string(servidor->puerto())}});
    ASSERT_TRUE(ajeno);
    EXPECT_EQ(ajeno->status, 403);
    const auto local = pedir("/UI/index.html", {{"Host", "localhost:" + std::to_string(servidor->puerto())}});
    ASSERT_TRUE(local);
    EXPECT_EQ(local->status, 200);
}

TEST(ServidorLocal, UnSegundoServidorNoPuedeCompartirElPuerto) {
    CarpetaTemporal base;
    // Held by pointer so that it can be destroyed halfway through the test, while segundo lives
    // on.
    auto primero = std::make_unique<ServidorLocal>(base.ruta());
    ASSERT_FALSE(primero->enlazar(0));
    const int puerto = primero->puerto();
    ServidorLocal segundo(base.ruta());
    const auto error = segundo.enlazar(puerto);
    ASSERT_TRUE(error);
    EXPECT_NE(error->find(std::to_string(puerto)), std::string::npos) << *error;
    // A server that was bound but never served gives the port back when it goes.
    primero.reset();
    // The same object may try again after a failed enlazar(); an empty result means that it now
    // holds the port.
    EXPECT_FALSE(segundo.enlazar(puerto));
}

TEST(ServidorLocal, ConElPuertoOcupadoSirveEnUnPuertoPropioYLoDiceEnUnaLinea) {
    CarpetaTemporal base;
    base.escribir("UI/index.html", "<h1>la del launcher</h1>");
    // Binding is enough to occupy the port; this server never serves.
    ServidorLocal ocupante(base.ruta());
    ASSERT_FALSE(ocupante.enlazar(0));
    // The working directory belongs to the whole process and iniciar_servidor_local() moves it to
    // the base, so it is kept here to be put back.
    const auto cwd_original = fs::current_path();

    // Detached: the server serves for the life of the process, as in the launcher.
    struct Estado {
        std::atomic<bool> avisado{false};
        std::promise<int> puerto;
    };
    // Shared with the callbacks because the detached thread outlives this test; references to
    // locals would dangle.
    auto estado = std::make_shared<Estado>();
    auto enlazado = estado->puerto.get_future();
    pruebas::ConsolaCapturada consola;
    std::thread([estado, raiz = base.ruta().string(), puerto = ocupante.puerto()] {
        iniciar_servidor_local(
            raiz, puerto, [estado] { estado->avisado = true; }, [estado](int p) { estado->puerto.set_value(p); });
    }).detach();
    // A bounded wait, so a server that never reports its port fails the test instead of hanging
    // it.
    const bool dicho = enlazado.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    // Read once the port has been reported, then restored before the first ASSERT, which could
    // leave the test early and strand later ones in this folder.
    const auto cwd_durante = fs::current_path();
    fs::current_path(cwd_original);

    ASSERT_TRUE(dicho);
    const int puerto = enlazado.get();
    // The first callback must have run by the time the second reports the port.
    EXPECT_TRUE(estado->avisado);
    // Compared in canonical form because the temporary folder's path may itself pass through
    // links.
    EXPECT_EQ(fs::canonical(cwd_durante), fs::canonical(base.ruta()));
    ASSERT_NE(puerto, 0);
    EXPECT_NE(puerto, ocupante.puerto());
    // The page is there, from this process's server: the probe takes it.
    EXPECT_TRUE(pruebas::esperar_hasta(
        [&] { return pagina_responde(puerto, "/UI/index.html", std::chrono::milliseconds(300)); }, 10000));
    ASSERT_EQ(consola.lineas().size(), 1u);
    // rfind with position 0 is a prefix test: the line must start with both ports, and the
    // system's reason after them is left free.
    EXPECT_EQ(consola.lineas()[0].rfind("[LANZADOR] La página se sirve en el puerto " + std::to_string(puerto) +
                                            ": no se pudo abrir 127.0.0.1:" + std::to_string(ocupante.puerto()),
                                        0),
              0u)
        << consola.lineas()[0];
}

TEST(ServidorLocal, ElSondeoSoloReconoceAlServidorDeEsteProceso) {
    CarpetaTemporal base;
    base.escribir("UI/index.html", "<h1>la del launcher</h1>");
    ServidorEnHilo propio(base.ruta());
    EXPECT_TRUE(pagina_responde(propio.puerto(), "/UI/index.html", std::chrono::milliseconds(300)));
    // Every answer carries the run's token, errors too.
    httplib::Client cliente("127.0.0.1", propio.puerto());
    const auto falta = cliente.Get("/no-existe");
    ASSERT_TRUE(falta);
    EXPECT_EQ(falta->status, 404);
    EXPECT_EQ(falta->get_header_value(CABECERA_INSTANCIA), token_instancia());
    EXPECT_EQ(token_instancia().size(), 32u);

    // Another program answers the same path with 200, with or without a made-up token.
    for (const std::string& token : {std::string(), std::string(32, '0')}) {
        httplib::Server ajeno;
        ajeno.Get("/UI/index.html", [&](const httplib::Request&, httplib::Response& res) {
            if (!token.empty()) res.set_header(CABECERA_INSTANCIA, token);
            res.set_content("<h1>otro programa</h1>", "text/html");
        });
        // Binding apart from listening makes the port known before the thread starts.
        const int puerto = ajeno.bind_to_any_port("127.0.0.1");
        ASSERT_GT(puerto, 0);
        std::thread hilo([&] { ajeno.listen_after_bind(); });
        httplib::Client sonda("127.0.0.1", puerto);
        // Waits until the other server really answers, so that the false below comes from its
        // missing or wrong token and not from a closed port.
        ASSERT_TRUE(pruebas::esperar_hasta([&] { return static_cast<bool>(sonda.Get("/UI/index.html")); }, 10000));
        EXPECT_FALSE(pagina_responde(puerto, "/UI/index.html", std::chrono::milliseconds(300)));
        // Stopped and joined within each pass, because the handler and the thread refer to locals
        // of the loop.
        ajeno.stop();
        hilo.join();
    }
}

}  // namespace
}  // namespace zenth
