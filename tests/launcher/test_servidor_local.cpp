#include <atomic>
#include <future>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "launcher/servidor_local.h"
#include "tests/support/carpeta_temporal.h"
#include "tests/support/consola_capturada.h"

namespace zenth {
namespace {

namespace fs = std::filesystem;
using pruebas::CarpetaTemporal;

// A ServidorLocal serving on a thread of its own for the life of the object.
class ServidorEnHilo {
public:
    explicit ServidorEnHilo(const fs::path& raiz) : servidor_(raiz) {
        const auto error = servidor_.enlazar(0);
        if (error) throw std::runtime_error(*error);
        hilo_ = std::thread([this] { servidor_.servir(); });
        // detener() only stops a server that is already listening.
        httplib::Client cliente("127.0.0.1", puerto());
        if (!pruebas::esperar_hasta([&] { return static_cast<bool>(cliente.Get("/")); }, 10000))
            throw std::runtime_error("the server never answered");
    }
    ~ServidorEnHilo() {
        servidor_.detener();
        hilo_.join();
    }
    int puerto() const { return servidor_.puerto(); }

private:
    ServidorLocal servidor_;
    std::thread hilo_;
};

// A base directory with files of several kinds, and a secret next to it that no request may read.
class ServidorLocalTest : public ::testing::Test {
protected:
    static constexpr const char* SECRETO = "contenido-secreto-fuera-de-la-base";

    void SetUp() override {
        base.escribir("UI/index.html", "<h1>pagina</h1>");
        base.escribir("UI/app.JS", "console.log(1);");
        base.escribir("UI/estilo.css", "body{}");
        base.escribir("UI/logo.png", "\x89PNG");
        base.escribir("UI/intro.wav", "RIFF");
        base.escribir("launcher-config.json", R"({"player_name": "Ana"})");
        base.escribir("datos.bin", std::string("\0\1\2", 3));
        base.escribir("con espacio.txt", "espacio");
        base.escribir("ñandú.txt", "no ascii");
        base.escribir("vacio.txt", "");
        fuera.escribir("secreto.txt", SECRETO);
        base.escribir("despliegue.json", std::string(R"({"LAUNCHER_KEY": ")") + SECRETO + "\"}");
        if (pruebas::hay_enlaces_simbolicos()) {
            pruebas::crear_enlace(fuera / "secreto.txt", base / "enlace-fuera.txt");
            pruebas::crear_enlace_carpeta(fuera.ruta(), base / "carpeta-fuera");
            pruebas::crear_enlace(base / "UI" / "index.html", base / "enlace-dentro.html");
            pruebas::crear_enlace(base / "despliegue.json", base / "UI" / "enlace-despliegue.json");
        }
        servidor = std::make_unique<ServidorEnHilo>(base.ruta());
    }

    httplib::Result pedir(const std::string& ruta_cruda, httplib::Headers cabeceras = {}) const {
        httplib::Client cliente("127.0.0.1", servidor->puerto());
        cliente.set_url_encode(false);  // the path goes out byte for byte, as an attacker would send it
        return cliente.Get(ruta_cruda, cabeceras);
    }

    CarpetaTemporal base;
    CarpetaTemporal fuera;
    std::unique_ptr<ServidorEnHilo> servidor;
};

TEST_F(ServidorLocalTest, SirveLosArchivosDeLaBaseConSuTipoDeContenido) {
    struct Caso {
        const char* ruta;
        const char* cuerpo;
        const char* tipo;
    };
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
    const auto binario = pedir("/datos.bin");
    ASSERT_TRUE(binario);
    EXPECT_EQ(binario->body, std::string("\0\1\2", 3));
    EXPECT_EQ(binario->get_header_value("Content-Type"), "application/octet-stream");
}

TEST_F(ServidorLocalTest, Responde404CuandoNoHayArchivo) {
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
        EXPECT_TRUE(res->status == 403 || res->status == 404) << res->status;
        EXPECT_EQ(res->body.find(SECRETO), std::string::npos);
    }
    // Every way of spelling ".." and every link that leads out is refused outright.
    std::vector<std::string> rechazadas = {rutas[0], rutas[2], rutas[5], rutas[6]};
    if (pruebas::hay_enlaces_simbolicos()) rechazadas.insert(rechazadas.end(), {rutas[11], rutas[12]});
    for (const auto& ruta : rechazadas) {
        const auto res = pedir(ruta);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 403) << ruta;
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
    auto primero = std::make_unique<ServidorLocal>(base.ruta());
    ASSERT_FALSE(primero->enlazar(0));
    const int puerto = primero->puerto();
    ServidorLocal segundo(base.ruta());
    const auto error = segundo.enlazar(puerto);
    ASSERT_TRUE(error);
    EXPECT_NE(error->find(std::to_string(puerto)), std::string::npos) << *error;
    // A server that was bound but never served gives the port back when it goes.
    primero.reset();
    EXPECT_FALSE(segundo.enlazar(puerto));
}

TEST(ServidorLocal, ConElPuertoOcupadoSirveEnUnPuertoPropioYLoDiceEnUnaLinea) {
    CarpetaTemporal base;
    base.escribir("UI/index.html", "<h1>la del launcher</h1>");
    ServidorLocal ocupante(base.ruta());
    ASSERT_FALSE(ocupante.enlazar(0));
    const auto cwd_original = fs::current_path();

    // Detached: the server serves for the life of the process, as in the launcher.
    struct Estado {
        std::atomic<bool> avisado{false};
        std::promise<int> puerto;
    };
    auto estado = std::make_shared<Estado>();
    auto enlazado = estado->puerto.get_future();
    pruebas::ConsolaCapturada consola;
    std::thread([estado, raiz = base.ruta().string(), puerto = ocupante.puerto()] {
        iniciar_servidor_local(
            raiz, puerto, [estado] { estado->avisado = true; }, [estado](int p) { estado->puerto.set_value(p); });
    }).detach();
    const bool dicho = enlazado.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    const auto cwd_durante = fs::current_path();
    fs::current_path(cwd_original);

    ASSERT_TRUE(dicho);
    const int puerto = enlazado.get();
    EXPECT_TRUE(estado->avisado);
    EXPECT_EQ(fs::canonical(cwd_durante), fs::canonical(base.ruta()));
    ASSERT_NE(puerto, 0);
    EXPECT_NE(puerto, ocupante.puerto());
    // The page is there, from this process's server: the probe takes it.
    EXPECT_TRUE(pruebas::esperar_hasta(
        [&] { return pagina_responde(puerto, "/UI/index.html", std::chrono::milliseconds(300)); }, 10000));
    ASSERT_EQ(consola.lineas().size(), 1u);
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
        const int puerto = ajeno.bind_to_any_port("127.0.0.1");
        ASSERT_GT(puerto, 0);
        std::thread hilo([&] { ajeno.listen_after_bind(); });
        httplib::Client sonda("127.0.0.1", puerto);
        ASSERT_TRUE(pruebas::esperar_hasta([&] { return static_cast<bool>(sonda.Get("/UI/index.html")); }, 10000));
        EXPECT_FALSE(pagina_responde(puerto, "/UI/index.html", std::chrono::milliseconds(300)));
        ajeno.stop();
        hilo.join();
    }
}

}  // namespace
}  // namespace zenth
