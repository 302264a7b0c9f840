// The HTTPS client against the reference community service over real TLS on loopback.
#include <gtest/gtest.h>

#include <functional>
#include <future>

#include "launcher/base/texto.h"
#include "launcher/web/cliente_web.h"
#include "launcher/constantes.h"
#include "tests/support/carpeta_temporal.h"
#include "tests/support/entorno.h"
#include "tests/support/nginx_prueba.h"
#include "tests/support/programa_en_el_puerto.h"
#include "tests/support/servicio_prueba.h"

namespace zenth {
namespace {

using namespace std::chrono_literals;
using pruebas::CLAVE_LAUNCHER_PRUEBA;
using pruebas::ServicioPrueba;
using referencia::Falla;
using referencia::ModoCertificado;
using web::TipoFallo;

// Only the cases that stall on purpose use the short bound; everything else has the launcher's
// own 10 s, so a loaded machine never turns a slow handshake into a different failure.
constexpr auto TIMEOUT_CORTO = 700ms;
// The stalled cases wait out their whole limit, so this value would add ten seconds for each of
// them. Elsewhere it is a ceiling that a healthy exchange on loopback does not reach.
constexpr auto TIMEOUT_NORMAL = 10s;

// Gives failed comparisons a readable name in place of an enum number. The switch has no default,
// so a compiler can warn when a new kind is missing here. Two unlisted kinds would both give "?"
// and compare equal, so add new ones to the list.
const char* nombre_tipo(TipoFallo t) {
    switch (t) {
        case TipoFallo::direccion_no_valida: return "direccion_no_valida";
        case TipoFallo::conexion: return "conexion";
        case TipoFallo::tiempo_agotado: return "tiempo_agotado";
        case TipoFallo::tls: return "tls";
        case TipoFallo::estado_http: return "estado_http";
        case TipoFallo::cuerpo_incompleto: return "cuerpo_incompleto";
        case TipoFallo::respuesta_no_valida: return "respuesta_no_valida";
        case TipoFallo::demasiado_grande: return "demasiado_grande";
        case TipoFallo::archivo_local: return "archivo_local";
        case TipoFallo::contenido_rechazado: return "contenido_rechazado";
    }
    return "?";
}

// Each row spoils one thing, either in the running service or in the local deployment settings,
// and then makes the same whitelist request. The kind and HTTP status are checked exactly. The
// wording is only required to be non-empty, because CadaFalloSeDescribeConSuTextoDeSiempre
// compares the texts.
TEST(ClienteWeb, CadaFormaDeFallarEsUnFalloConDescripcion) {
    // Has to outlive the table: the first row's lambda holds a reference to it and asks for the
    // port when the row runs, not when the table is built.
    referencia::PuertoCerrado cerrado;
    struct Caso {
        const char* nombre;
        std::function<void(ServicioPrueba&, Despliegue&)> preparar;
        TipoFallo tipo;
        // Zero is what a failure must report when it is not about an HTTP status. Only the 403 and
        // 302 rows override it.
        int estado = 0;
    };
    const std::string ruta = web::RUTA_WHITELIST;
    const Caso casos[] = {
        {"puerto rechazado",
         [&](ServicioPrueba&, Despliegue& d) { d.WEB_BASE_URL = "https://127.0.0.1:" + std::to_string(cerrado.puerto()); },
         TipoFallo::conexion},
        {"conexión cerrada sin respuesta",
         [&](ServicioPrueba& s, Despliegue&) { s->inyectar_falla(ruta, Falla{.cerrar_sin_responder = true}); },
         TipoFallo::conexion},
        {"respuesta estancada antes de la cabecera",
         [&](ServicioPrueba& s, Despliegue&) { s->inyectar_falla(ruta, Falla{.estancar = true}); },
         TipoFallo::tiempo_agotado},
        {"cuerpo estancado a medias",
         [&](ServicioPrueba& s, Despliegue&) { s->inyectar_falla(ruta, Falla{.estancar_tras_bytes = 4}); },
         TipoFallo::tiempo_agotado},
        {"403 con cuerpo JSON",
         [&](ServicioPrueba& s, Despliegue&) {
             // The body alone would pass as a successful answer, so this row shows that the status
             // decides before the content is looked at.
             s->inyectar_falla(ruta, Falla{.estado = 403, .cuerpo = R"({"success":true,"data":[]})"});
         },
         TipoFallo::estado_http, 403},
        {"redirección",
         [&](ServicioPrueba& s, Despliegue&) { s->inyectar_falla(ruta, Falla{.estado = 302}); },
         TipoFallo::estado_http, 302},
        {"cuerpo más corto que lo anunciado",
         [&](ServicioPrueba& s, Despliegue&) { s->inyectar_falla(ruta, Falla{.cortar_tras_bytes = 5}); },
         TipoFallo::cuerpo_incompleto},
        {"UTF-8 no válido",
         [&](ServicioPrueba& s, Despliegue&) {
             // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is "(" and not a continuation byte.
             // The text is well-formed JSON apart from that.
             s->inyectar_falla(ruta, Falla{.cuerpo = "{\"success\":true,\"message\":\"\xC3\x28\"}"});
         },
         TipoFallo::respuesta_no_valida},
        {"no es JSON",
         [&](ServicioPrueba& s, Despliegue&) {
             // The body fails to parse whatever its content type says. The next row is the
             // opposite case: valid JSON, refused because its root is an array and not an object.
             s->inyectar_falla(ruta, Falla{.cuerpo = "<html>hola</html>", .tipo_contenido = "text/html"});
         },
         TipoFallo::respuesta_no_valida},
        {"array JSON en la raíz",
         [&](ServicioPrueba& s, Despliegue&) { s->inyectar_falla(ruta, Falla{.cuerpo = R"([{"success":true}])"}); },
         TipoFallo::respuesta_no_valida},
        {"certificado de otro host",
         [&](ServicioPrueba& s, Despliegue&) { s->usar_certificado(ModoCertificado::host_equivocado); },
         TipoFallo::tls},
        {"certificado de una CA no confiable",
         [&](ServicioPrueba& s, Despliegue&) { s->usar_certificado(ModoCertificado::ca_no_confiable); },
         TipoFallo::tls},
        {"almacén del sistema, que no conoce la CA desechable",
         [&](ServicioPrueba&, Despliegue& d) { d.CA_CERTIFICADOS.clear(); },
         TipoFallo::tls},
        {"archivo de CA inexistente",
         [&](ServicioPrueba&, Despliegue& d) { d.CA_CERTIFICADOS = "/nonexistent/ca.pem"; },
         TipoFallo::tls},
        {"dirección que no es https",
         [&](ServicioPrueba& s, Despliegue& d) { d.WEB_BASE_URL = "http://127.0.0.1:" + std::to_string(s->puerto()); },
         TipoFallo::direccion_no_valida},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        // A new service per row keeps an injected fault or a swapped certificate from reaching the
        // next case.
        ServicioPrueba s;
        Despliegue d = s.despliegue();
        // Must come before the request and after d is filled, since some rows overwrite the base
        // address or the CA path that the service has just supplied.
        c.preparar(s, d);
        const auto r = web::pedir_whitelist(d, c.tipo == TipoFallo::tiempo_agotado ? TIMEOUT_CORTO : TIMEOUT_NORMAL);
        ASSERT_FALSE(r.ok());
        // One side is made a std::string so that the characters are compared. Two const char*
        // values would be compared as pointers.
        EXPECT_EQ(nombre_tipo(r.fallo().tipo), std::string(nombre_tipo(c.tipo))) << r.fallo().descripcion;
        EXPECT_EQ(r.fallo().estado_http, c.estado);
        EXPECT_FALSE(r.fallo().descripcion.empty());
    }
}

// The client hands over the parsed object without judging its fields. Deciding whether "success"
// or "url" makes sense is left to the caller.
TEST(ClienteWeb, LasPeticionesJsonDevuelvenElObjetoTalCual) {
    ServicioPrueba s;
    const json filas = json::array({{{"file_name", "gta_sa.exe"}, {"file_hash", "AB"}}});
    s->establecer_whitelist(filas);
    // The number 7 stands where a caller would expect text. It must arrive as the number 7,
    // neither converted nor refused.
    s->establecer_respuesta_version({{"version", "1.0.2"}, {"url", 7}});
    // Only Ana is registered, which is what makes the same request succeed for her and be turned
    // down for Beto below.
    s->registrar_jugador("Ana");

    const auto w = web::pedir_whitelist(s.opciones());
    ASSERT_TRUE(w.ok()) << w.fallo().descripcion;
    // Whole objects are compared, so an added, dropped or renamed field fails as well as a changed
    // value. The order of keys does not matter.
    EXPECT_EQ(w.valor(), (json{{"success", true}, {"data", filas}}));

    const auto v = web::pedir_version(s.opciones());
    ASSERT_TRUE(v.ok()) << v.fallo().descripcion;
    EXPECT_EQ(v.valor(), (json{{"version", "1.0.2"}, {"url", 7}}));

    const auto ok = web::enviar_verificacion(s.opciones(), "Ana", "hwid");
    ASSERT_TRUE(ok.ok()) << ok.fallo().descripcion;
    EXPECT_TRUE(web::campo_verdadero(ok.valor(), "success"));
    // A refusal by the service is still a completed exchange: ok() is true and the answer is in
    // "success". Code that calls this has to look at both.
    const auto no = web::enviar_verificacion(s.opciones(), "Beto", "hwid");
    ASSERT_TRUE(no.ok()) << no.fallo().descripcion;
    EXPECT_FALSE(web::campo_verdadero(no.valor(), "success"));
}

// Sends one request of each of four kinds and reads back what the service saw. The order of the
// calls fixes the indexes used below: 0 whitelist, 1 verification, 2 version, 3 launcher download.
TEST(ClienteWeb, CabecerasPropiasSoloDondeTocan) {
    ServicioPrueba s;
    s->establecer_lanzador("MZ");
    ASSERT_TRUE(web::pedir_whitelist(s.opciones()).ok());
    ASSERT_TRUE(web::enviar_verificacion(s.opciones(), "José Ñ", "abc").ok());
    ASSERT_TRUE(web::pedir_version(s.opciones()).ok());
    ASSERT_TRUE(web::descargar_launcher(s.opciones(), s->url_lanzador()).ok());

    const auto vistas = s->peticiones();
    ASSERT_EQ(vistas.size(), 4u);
    const auto& verif = vistas[1];
    EXPECT_EQ(verif.metodo, "POST");
    EXPECT_EQ(verif.ruta, "/api/verificar.php");
    // The form body is UTF-8 with percent escapes: é is the bytes C3 A9, Ñ is C3 91, and the space
    // becomes "+". The "&" and "=" between fields stay bare.
    EXPECT_EQ(verif.cuerpo, "nombre=Jos%C3%A9+%C3%91&gpci=abc");
    EXPECT_EQ(verif.cabecera("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(verif.cabecera("X-Zenth-Launcher"), CLAVE_LAUNCHER_PRUEBA);
    // The value check above would not reveal a header sent twice, so the number of occurrences is
    // checked separately.
    EXPECT_EQ(verif.cuenta_cabecera("X-Zenth-Launcher"), 1u);
    EXPECT_EQ(verif.cabecera("User-Agent"), "Mozilla/5.0");
    EXPECT_EQ(verif.cuenta_cabecera("User-Agent"), 1u);
    EXPECT_EQ(vistas[3].cabecera("User-Agent"), "Mozilla/5.0");
    // The launcher download shares its User-Agent with the verification but must not carry the
    // key. Its address is passed in by the caller and need not be the community's own service.
    EXPECT_EQ(vistas[3].cuenta_cabecera("X-Zenth-Launcher"), 0u);

    // The other requests carry the library's own User-Agent and no key.
    for (const size_t i : {0u, 2u}) {
        SCOPED_TRACE(vistas[i].ruta);
        EXPECT_EQ(vistas[i].metodo, "GET");
        // An absent header also differs from "Mozilla/5.0", so without this line the next check
        // would pass on a request with no User-Agent at all.
        ASSERT_TRUE(vistas[i].cabecera("User-Agent").has_value());
        EXPECT_NE(vistas[i].cabecera("User-Agent"), "Mozilla/5.0");
        EXPECT_EQ(vistas[i].cuenta_cabecera("X-Zenth-Launcher"), 0u);
    }
}

// A slow but steady answer must succeed even when the whole exchange takes longer than the limit.
// The limit applies to the time spent waiting for more data.
TEST(ClienteWeb, ElTiempoLimitaCadaEsperaNoElIntercambioEntero) {
    ServicioPrueba s;
    json filas = json::array();
    // Ten rows make the body long enough to outlast the limit: about 400 bytes in pieces of 16 is
    // 25 pieces, and at 100 ms each that is around 2.5 s against a limit of 1.5 s.
    for (int i = 0; i < 10; ++i) filas.push_back({{"file_name", "f" + std::to_string(i)}, {"file_hash", "0"}});
    s->establecer_whitelist(filas);
    // About 400 bytes in 16-byte pieces every 100 ms: seconds in all, never 1.5 s without data.
    s->inyectar_falla(web::RUTA_WHITELIST, Falla{.goteo = 100ms, .trozo_goteo = 16});
    const auto r = web::pedir_whitelist(s.despliegue(), 1500ms);
    ASSERT_TRUE(r.ok()) << r.fallo().descripcion;
    EXPECT_EQ(r.valor()["data"], filas);
}

// The service goes away while the client is waiting. The kind of failure depends on how far the
// answer had got: nothing received counts as a connection failure, a started body as an incomplete
// one.
TEST(ClienteWeb, UnServicioQueSeDetieneAMitadDejaLaPeticionFallida) {
    struct Caso {
        const char* nombre;
        Falla falla;
        TipoFallo tipo;
    };
    const Caso casos[] = {
        {"antes de la cabecera", Falla{.estancar = true}, TipoFallo::conexion},
        {"a mitad del cuerpo", Falla{.estancar_tras_bytes = 4}, TipoFallo::cuerpo_incompleto},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        ServicioPrueba s;
        s->inyectar_falla("*", c.falla);
        // The request blocks until the service stops, so it needs its own thread. The lambda owns
        // its copy of the deployment settings and does not touch s from that thread. With a 20 s
        // limit, the stop and not a timeout should end the request.
        auto peticion = std::async(std::launch::async, [d = s.despliegue()] { return web::pedir_whitelist(d, 20s); });
        // Stopping before the request has arrived could leave the client with a refused
        // connection. That is also TipoFallo::conexion, so the first case would pass without
        // testing what it describes.
        ASSERT_TRUE(s->esperar_peticiones(1));
        s->detener();
        // Bounds the check, not the thread: if this fails, the destructor of a future from
        // std::async still waits for the request to end.
        ASSERT_EQ(peticion.wait_for(20s), std::future_status::ready);
        const auto r = peticion.get();
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(nombre_tipo(r.fallo().tipo), std::string(nombre_tipo(c.tipo))) << r.fallo().descripcion;
    }
}

// Compares the full Spanish description of each failure, so a change of wording in the client
// shows up here. Addresses vary from run to run and are filled in from the deployment each row
// ends up using.
TEST(ClienteWeb, CadaFalloSeDescribeConSuTextoDeSiempre) {
    referencia::PuertoCerrado cerrado;
    pruebas::ProgramaEnElPuerto mudo(0, pruebas::RespuestaAjena::Silencio, "");
    pruebas::ProgramaEnElPuerto reinicia(0, pruebas::RespuestaAjena::ReinicioTrasLeer, "");
    // Both programs must be bound before the table is built, because the table reads their ports
    // while it is being initialised.
    ASSERT_TRUE(mudo.enlazar());
    ASSERT_TRUE(reinicia.enlazar());
    const std::string ruta = web::RUTA_WHITELIST;
    struct Caso {
        const char* nombre;
        std::function<void(ServicioPrueba&, Despliegue&)> preparar;
        // {destino} stands for host:port, {host} for the host alone.
        std::string texto;
        // Rows that run out of time use the short limit, and their text quotes it as "(700 ms)".
        // Changing TIMEOUT_CORTO means changing those texts too.
        std::chrono::milliseconds limite = TIMEOUT_NORMAL;
    };
    // Takes the port by value: the returned lambda runs later, when this call's parameter no
    // longer exists.
    const auto en_puerto = [](int puerto) {
        return [puerto](ServicioPrueba&, Despliegue& d) { d.WEB_BASE_URL = "https://127.0.0.1:" + std::to_string(puerto); };
    };
    // The inner lambda copies the fault and the path, since f is a parameter that is gone once
    // con_falla returns.
    const auto con_falla = [&](Falla f) { return [=](ServicioPrueba& s, Despliegue&) { s->inyectar_falla(ruta, f); }; };
    // In the cut-body row, 26 is the length of {"data":[],"success":true}, which fits the empty
    // whitelist of a fresh service. A change to that default answer would change the expected
    // text.
    const Caso casos[] = {
        {"puerto rechazado", en_puerto(cerrado.puerto()),
         "no se pudo conectar con {destino} (conexión rechazada o servidor inalcanzable)"},
        {"conexión cerrada sin respuesta", con_falla(Falla{.cerrar_sin_responder = true}),
         "la conexión con {destino} se cortó durante la respuesta"},
        {"saludo TLS cortado", en_puerto(reinicia.puerto()), "falló el saludo TLS con {destino}"},
        {"saludo TLS sin respuesta", en_puerto(mudo.puerto()),
         "se agotó el tiempo del saludo TLS con {destino} (700 ms)", TIMEOUT_CORTO},
        {"respuesta estancada", con_falla(Falla{.estancar = true}),
         "se agotó el tiempo de espera de datos de {destino} (700 ms)", TIMEOUT_CORTO},
        {"cuerpo estancado", con_falla(Falla{.estancar_tras_bytes = 4}),
         "se agotó el tiempo de espera de datos de {destino} (700 ms)", TIMEOUT_CORTO},
        {"403", con_falla(Falla{.estado = 403, .cuerpo = "{}"}), "el servidor respondió con el estado HTTP 403"},
        {"cuerpo cortado", con_falla(Falla{.cortar_tras_bytes = 5}),
         "respuesta incompleta: llegaron 5 de 26 bytes anunciados"},
        {"certificado de otro host",
         [](ServicioPrueba& s, Despliegue&) { s->usar_certificado(ModoCertificado::host_equivocado); },
         "el certificado del servidor no corresponde a {host}"},
        {"CA no confiable", [](ServicioPrueba& s, Despliegue&) { s->usar_certificado(ModoCertificado::ca_no_confiable); },
         "el certificado de {destino} no es de confianza (unable to get local issuer certificate)"},
        {"archivo de CA inexistente", [](ServicioPrueba&, Despliegue& d) { d.CA_CERTIFICADOS = "/nonexistent/ca.pem"; },
         "no se pudieron cargar los certificados de confianza de /nonexistent/ca.pem"},
        {"dirección que no es https", [](ServicioPrueba&, Despliegue& d) { d.WEB_BASE_URL = "http://127.0.0.1:1"; },
         "dirección no válida: http://127.0.0.1:1/api/whitelist.php"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        ServicioPrueba s;
        Despliegue d = s.despliegue();
        c.preparar(s, d);
        const auto r = web::pedir_whitelist(d, c.limite);
        ASSERT_FALSE(r.ok());
        // The table is const, so the markers are replaced in a copy.
        std::string esperado = c.texto;
        if (const auto dir = web::analizar_url_https(d.WEB_BASE_URL)) {
            const std::pair<std::string, std::string> marcas[] = {
                {"{destino}", dir->host + ":" + std::to_string(dir->puerto)}, {"{host}", dir->host}};
            for (const auto& [marca, valor] : marcas)
                if (const auto i = esperado.find(marca); i != std::string::npos) esperado.replace(i, marca.size(), valor);
        }
        EXPECT_EQ(r.fallo().descripcion, esperado);
    }
}

// Goes through all five kinds of request used in these tests, including a file download. Their
// order matters again, because the last loop picks requests by index.
TEST(ClienteWeb, NadaPideCompresionYElAgentePorDefectoEsElDelLauncher) {
    ServicioPrueba s;
    pruebas::CarpetaTemporal juego;
    s->establecer_lanzador("MZ");
    s->poner_archivo_actualizacion("a.txt", "a");
    ASSERT_TRUE(web::pedir_whitelist(s.opciones()).ok());
    ASSERT_TRUE(web::enviar_verificacion(s.opciones(), "Ana", "abc").ok());
    ASSERT_TRUE(web::pedir_version(s.opciones()).ok());
    ASSERT_TRUE(web::descargar_launcher(s.opciones(), s->url_lanzador()).ok());
    ASSERT_TRUE(web::descargar_archivo(s.opciones(), "a.txt", juego / "a.txt").ok());
    const auto vistas = s->peticiones();
    ASSERT_EQ(vistas.size(), 5u);
    for (const auto& v : vistas) {
        SCOPED_TRACE(v.ruta);
        EXPECT_EQ(v.cuenta_cabecera("Accept-Encoding"), 0u);
        EXPECT_EQ(v.cuenta_cabecera("User-Agent"), 1u);
    }
    // Whitelist, version and file download. The verification and the launcher download, at 1 and
    // 3, send "Mozilla/5.0", as CabecerasPropiasSoloDondeTocan checks.
    for (const size_t i : {0u, 2u, 4u})
        EXPECT_EQ(vistas[i].cabecera("User-Agent"), std::string("zenth-launcher/") + VERSION_LAUNCHER) << vistas[i].ruta;
}

// A redirect is reported as a failure with its own status, both for a JSON request and for a file
// download. Both Location headers point back to this same service, so a followed redirect would be
// recorded there.
TEST(ClienteWeb, UnaRedireccionNoSeSigue) {
    ServicioPrueba s;
    pruebas::CarpetaTemporal juego;
    // The target really exists. A client that followed the redirect would succeed and replace
    // a.txt with "otro", which the checks below would catch.
    s->poner_archivo_actualizacion("otro.txt", "otro");
    const auto destino = juego.escribir("a.txt", "anterior");
    for (const int estado : {301, 302, 307, 308}) {
        SCOPED_TRACE(estado);
        // Clears the record of the previous status, so that the count at the end of the loop
        // covers this round alone.
        s->olvidar_peticiones();
        s->inyectar_falla(web::RUTA_WHITELIST,
                          Falla{.estado = estado, .cabeceras = {{"Location", s->url_base() + web::RUTA_VERSION}}});
        s->inyectar_falla("/updates/a.txt",
                          Falla{.estado = estado, .cabeceras = {{"Location", s->url_base() + "/updates/otro.txt"}}});
        const auto w = web::pedir_whitelist(s.opciones());
        ASSERT_FALSE(w.ok());
        EXPECT_EQ(w.fallo().estado_http, estado);
        const auto a = web::descargar_archivo(s.opciones(), "a.txt", destino);
        ASSERT_FALSE(a.ok());
        EXPECT_EQ(a.fallo().estado_http, estado);
        // The body of a redirect must not end up in the file either: the earlier content stays.
        EXPECT_EQ(pruebas::leer_archivo(destino), "anterior");
        // One whitelist request and one file request. Following either redirect would add a third.
        EXPECT_EQ(s->peticiones().size(), 2u) << "nothing asked where the answers pointed";
    }
}

// libcurl's own low-speed limit counts whole seconds; the launcher's bound holds below one too.
TEST(ClienteWeb, UnLimiteDeMenosDeUnSegundoValeParaCadaEspera) {
    json filas = json::array();
    for (int i = 0; i < 10; ++i) filas.push_back({{"file_name", "f" + std::to_string(i)}, {"file_hash", "0"}});
    struct Caso {
        const char* nombre;
        Falla falla;
        bool ok;
    };
    const Caso casos[] = {
        // About 400 bytes in 16-byte pieces every 100 ms: seconds in all, never 900 ms without data.
        {"goteo constante", Falla{.goteo = 100ms, .trozo_goteo = 16}, true},
        {"estancado a medias", Falla{.estancar_tras_bytes = 4}, false},
    };
    // The two rows guard opposite mistakes: a limit applied to the whole exchange would break the
    // steady drip, and a limit that is not applied would let the stalled body hang.
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        ServicioPrueba s;
        s->establecer_whitelist(filas);
        s->inyectar_falla(web::RUTA_WHITELIST, c.falla);
        // Cut to whole seconds, 900 ms is 0, and a low-speed time of 0 switches libcurl's own
        // check off. A limit passed on that way would not end the stalled case.
        const auto r = web::pedir_whitelist(s.despliegue(), 900ms);
        // Stops the case on a mismatch, so the branch below reads valor() or fallo() according to
        // the outcome that was expected.
        ASSERT_EQ(r.ok(), c.ok) << (r.ok() ? "" : r.fallo().descripcion);
        if (r.ok())
            EXPECT_EQ(r.valor()["data"], filas);
        else
            EXPECT_EQ(r.fallo().tipo, TipoFallo::tiempo_agotado) << r.fallo().descripcion;
    }
}

// A variable that a debugging tool reads (libcurl honours it) must not put the secrets of the
// connection that carries the launcher's key into a file.
TEST(ClienteWeb, NingunaVariableDeEntornoGuardaLosSecretosDeTls) {
    pruebas::CarpetaTemporal carpeta;
    const auto registro = carpeta / "secretos.log";
    // Has to be set before libcurl sets up TLS in this process, since the variable is looked at
    // then. Another test that ran earlier in the same process can make it too late.
    pruebas::poner_entorno("SSLKEYLOGFILE", texto_de_ruta(registro), true);
    ServicioPrueba s;
    s->registrar_jugador("Ana");
    ASSERT_TRUE(web::enviar_verificacion(s.opciones(), "Ana", "abc").ok());
    // The file's existence is the evidence that the variable was noticed. Without it, an absence
    // of secrets would prove nothing, so the test is skipped and not passed.
    if (!std::filesystem::exists(registro))
        GTEST_SKIP() << "libcurl was set up before this test set the variable (run it alone, as ctest does)";
    // The file may be created, but nothing may be written to it, even though a complete TLS
    // exchange has just taken place.
    EXPECT_EQ(pruebas::leer_archivo(registro), "");
}

// A community's host may offer HTTP/2 or only HTTP/1.1; the client talks whichever it offers.
TEST(ClienteWeb, UnServidorConHttp2YOtroSoloConHttp11SirvenIgual) {
    if (!pruebas::NginxPrueba::disponible()) GTEST_SKIP() << pruebas::NginxPrueba::por_que_no();
    const json filas = json::array({{{"file_name", "Mods\\Coche Rápido.txd"}, {"file_hash", "ab"}}});
    std::string grande;
    // Builds 716,800 bytes in which each letter repeats seven times before the next, so the
    // pattern restarts every 182 bytes. Lost or misplaced pieces are far more likely to show than
    // with a single repeated character.
    for (size_t i = 0; i < 700 * 1024; ++i) grande += static_cast<char>('a' + (i / 7) % 26);
    for (const bool http2 : {true, false}) {
        SCOPED_TRACE(http2 ? "HTTP/2" : "HTTP/1.1");
        // A separate server for each protocol keeps the log checked below limited to this round's
        // requests.
        pruebas::NginxPrueba nginx({.http2 = http2});
        pruebas::CarpetaTemporal juego;
        nginx.establecer_whitelist(filas);
        nginx.poner_archivo("launcher-version.json", R"({"version":"1.0.2","url":"x"})");
        nginx.poner_archivo_actualizacion("Mods/Coche Rápido.txd", grande);
        nginx.poner_archivo("descargas/zenth-launcher.exe", "MZ" + grande);
        const Despliegue d = nginx.despliegue();

        const auto w = web::pedir_whitelist(d, TIMEOUT_NORMAL);
        ASSERT_TRUE(w.ok()) << w.fallo().descripcion << nginx.registro_errores();
        EXPECT_EQ(w.valor()["data"], filas);
        const auto v = web::pedir_version(d, TIMEOUT_NORMAL);
        ASSERT_TRUE(v.ok()) << v.fallo().descripcion;
        EXPECT_EQ(v.valor()["version"], "1.0.2");
        const auto destino = juego / ruta_utf8("Mods/Coche Rápido.txd");
        // The key has a backslash, as in the whitelist, while the server holds the file under a
        // forward slash. The download works only if the client converts the separator and encodes
        // the space and the accent.
        const auto a = web::descargar_archivo(d, "Mods\\Coche Rápido.txd", destino, TIMEOUT_NORMAL);
        ASSERT_TRUE(a.ok()) << a.fallo().descripcion;
        EXPECT_EQ(pruebas::leer_archivo(destino), grande);
        const auto l = web::descargar_launcher(d, nginx.url_base() + "/descargas/zenth-launcher.exe", TIMEOUT_NORMAL);
        ASSERT_TRUE(l.ok()) << l.fallo().descripcion;
        EXPECT_EQ(l.valor(), "MZ" + grande);

        // nginx writes an access line when a request finishes, which can be slightly after the
        // client has its answer. The four lines are whitelist, version, file and launcher.
        ASSERT_TRUE(nginx.esperar_lineas(4));
        for (const auto& linea : nginx.lineas_registro()) {
            // The contents would be the same over either protocol. Only the log shows that HTTP/2
            // was really used when offered, and not a fallback to HTTP/1.1.
            EXPECT_EQ(linea.protocolo(), http2 ? "HTTP/2.0" : "HTTP/1.1") << linea.peticion;
            EXPECT_EQ(linea.estado, 200) << linea.peticion;
        }
    }
}

// --- downloads -----------------------------------------------------------------------------

std::vector<std::string> nombres_en(const std::filesystem::path& carpeta) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(carpeta)) {
        const auto u8 = e.path().lexically_relative(carpeta).generic_u8string();
        // In C++20 the UTF-8 path text is made of char8_t and does not convert to std::string, so
        // its bytes are copied through iterators.
        out.emplace_back(u8.begin(), u8.end());
    }
    // Directory iteration has no defined order, so the list is sorted to make it comparable.
    std::sort(out.begin(), out.end());
    return out;
}

// Covers replacing a file that exists and creating one whose folders do not. The key decides the
// address asked for, and the destination alone decides where the file goes.
TEST(Descargas, ReemplazaElArchivoSoloAlTerminarYCreaLasCarpetas) {
    ServicioPrueba s;
    pruebas::CarpetaTemporal juego;
    const std::string grande(300 * 1024, 'x');
    s->poner_archivo_actualizacion("Mods/Coche Rápido.txd", "nuevo");
    s->poner_archivo_actualizacion("models/gta3.img", grande);
    juego.escribir("Mods/Coche Rápido.txd", "viejo contenido");

    auto r = web::descargar_archivo(s.opciones(), "Mods/Coche Rápido.txd", juego / ruta_utf8("Mods/Coche Rápido.txd"));
    ASSERT_TRUE(r.ok()) << r.fallo().descripcion;
    // A key with backslashes travels with forward slashes; missing folders are created.
    r = web::descargar_archivo(s.opciones(), "models\\gta3.img", juego / "a/b/c/gta3.img");
    ASSERT_TRUE(r.ok()) << r.fallo().descripcion;

    EXPECT_EQ(pruebas::leer_archivo(juego / ruta_utf8("Mods/Coche Rápido.txd")), "nuevo");
    EXPECT_EQ(pruebas::leer_archivo(juego / "a/b/c/gta3.img"), grande);
    // No "models" folder appears, because the local path comes from the destination and not from
    // the key. No temporary file remains beside either download.
    EXPECT_EQ(nombres_en(juego.ruta()), (std::vector<std::string>{"Mods", "Mods/Coche Rápido.txd", "a", "a/b",
                                                                  "a/b/c", "a/b/c/gta3.img"}));
    const auto vistas = s->peticiones();
    ASSERT_EQ(vistas.size(), 2u);
    // Each path segment is encoded while the slashes between them stay: the space becomes %20 and
    // á, the bytes C3 A1, becomes %C3%A1.
    EXPECT_EQ(vistas[0].ruta, "/updates/Mods/Coche%20R%C3%A1pido.txd");
    EXPECT_EQ(vistas[1].ruta, "/updates/models/gta3.img");
}

// Whatever stops the transfer, the player's earlier file must remain whole. The new content is 23
// bytes long and two of the faults let only 3 through, so a client writing straight to the
// destination would be noticed.
TEST(Descargas, UnaDescargaFallidaDejaElArchivoAnteriorIntacto) {
    struct Caso {
        const char* nombre;
        Falla falla;
        TipoFallo tipo;
    };
    const Caso casos[] = {
        {"rechazada con 404", Falla{.estado = 404, .cuerpo = "{}"}, TipoFallo::estado_http},
        {"estancada", Falla{.estancar_tras_bytes = 3}, TipoFallo::tiempo_agotado},
        {"cortada", Falla{.cortar_tras_bytes = 3}, TipoFallo::cuerpo_incompleto},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        ServicioPrueba s;
        pruebas::CarpetaTemporal juego;
        s->poner_archivo_actualizacion("data/handling.cfg", "contenido nuevo y largo");
        s->inyectar_falla("/updates/*", c.falla);
        const auto destino = juego.escribir("data/handling.cfg", "anterior");
        const auto limite = c.tipo == TipoFallo::tiempo_agotado ? TIMEOUT_CORTO : TIMEOUT_NORMAL;
        const auto r = web::descargar_archivo(s.despliegue(), "data/handling.cfg", destino, limite);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(nombre_tipo(r.fallo().tipo), std::string(nombre_tipo(c.tipo))) << r.fallo().descripcion;
        EXPECT_EQ(pruebas::leer_archivo(destino), "anterior");
        // The partial download has to be removed as well; the earlier file and its folder are all
        // that may remain.
        EXPECT_EQ(nombres_en(juego.ruta()), (std::vector<std::string>{"data", "data/handling.cfg"}));
    }
}

// The caller's check runs on the finished temporary file, before it replaces the destination.
// Returning no value accepts the file; returning a text refuses it, and that text becomes the
// failure's description.
TEST(Descargas, LaComprobacionVeElCuerpoEnteroAntesDeQueOcupeSuLugar) {
    ServicioPrueba s;
    pruebas::CarpetaTemporal juego;
    const std::string cuerpo(100000, 'z');
    s->poner_archivo_actualizacion("data/handling.cfg", cuerpo);
    const auto destino = juego.escribir("data/handling.cfg", "anterior");
    // The refusal has to come first: the check expects the destination to hold "anterior" still,
    // and the accepted round overwrites it.
    for (const bool acepta : {false, true}) {
        SCOPED_TRACE(acepta ? "accepted" : "refused");
        std::vector<std::string> vistos;
        const web::ComprobarDescarga comprobar = [&](const std::filesystem::path& temporal) -> std::optional<std::string> {
            // EXPECT and not ASSERT, because a fatal assertion returns nothing and cannot be used
            // in a lambda that returns a value.
            EXPECT_EQ(temporal.parent_path(), destino.parent_path()) << "beside its place, so the rename stays local";
            vistos.push_back(pruebas::leer_archivo(temporal));
            EXPECT_EQ(pruebas::leer_archivo(destino), "anterior") << "not in place yet";
            if (acepta) return std::nullopt;
            return "no es lo que se esperaba";
        };
        const auto r = web::descargar_archivo(s.despliegue(), "data/handling.cfg", destino, TIMEOUT_NORMAL, comprobar);
        // Comparing the list checks two things at once: the check was called exactly once, and it
        // saw all 100,000 bytes.
        EXPECT_EQ(vistos, std::vector<std::string>{cuerpo});
        if (acepta) {
            ASSERT_TRUE(r.ok()) << r.fallo().descripcion;
            EXPECT_EQ(pruebas::leer_archivo(destino), cuerpo);
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(nombre_tipo(r.fallo().tipo), std::string("contenido_rechazado"));
            EXPECT_EQ(r.fallo().descripcion, "no es lo que se esperaba");
            EXPECT_EQ(pruebas::leer_archivo(destino), "anterior");
        }
        // The temporary file is gone in both outcomes, renamed when accepted and deleted when
        // refused.
        EXPECT_EQ(nombres_en(juego.ruta()), (std::vector<std::string>{"data", "data/handling.cfg"}));
    }
    // A failed transfer is never shown to the check.
    s->inyectar_falla("/updates/*", Falla{.cortar_tras_bytes = 3});
    // Starts false and is set only inside the check, so it tells a check that was never called
    // from one that accepted the file.
    bool preguntado = false;
    const auto r = web::descargar_archivo(s.despliegue(), "data/handling.cfg", destino, TIMEOUT_NORMAL,
                                          [&](const std::filesystem::path&) -> std::optional<std::string> {
                                              preguntado = true;
                                              return std::nullopt;
                                          });
    EXPECT_FALSE(r.ok());
    EXPECT_FALSE(preguntado);
}

// The connection fails before any TLS takes place, so the deployment needs nothing but an address.
// The existing file must be left alone and no temporary file may appear.
TEST(Descargas, ConexionRechazadaNoTocaNada) {
    referencia::PuertoCerrado cerrado;
    pruebas::CarpetaTemporal juego;
    Despliegue d;
    d.WEB_BASE_URL = "https://127.0.0.1:" + std::to_string(cerrado.puerto());
    const auto destino = juego.escribir("samp.exe", "original");
    const auto r = web::descargar_archivo(d, "samp.exe", destino, TIMEOUT_NORMAL);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.fallo().tipo, TipoFallo::conexion);
    EXPECT_EQ(pruebas::leer_archivo(destino), "original");
    EXPECT_EQ(nombres_en(juego.ruta()), std::vector<std::string>{"samp.exe"});
}

// The launcher is returned in memory and not written to disk, so the caller can cap its size. The
// same variable is reused for each outcome in turn: success, too large, stalled, and addresses
// that are refused.
TEST(Descargas, LanzadorEnMemoriaConLimiteDeEstancamientoYDeTamano) {
    ServicioPrueba s;
    // The explicit length 4 keeps the zero byte; built from the bare literal, the string would end
    // after "MZ". The result is 100,004 bytes and shows that binary content comes through
    // unchanged.
    const std::string exe = std::string("MZ\0\x90", 4) + std::string(100000, '\x7f');
    s->establecer_lanzador(exe);
    auto r = web::descargar_launcher(s.despliegue(), s->url_lanzador(), TIMEOUT_NORMAL);
    ASSERT_TRUE(r.ok()) << r.fallo().descripcion;
    EXPECT_EQ(r.valor(), exe);

    // The last argument is the largest size accepted, in bytes: 100,004 against 1,000 must be
    // refused as too large, not cut to fit.
    r = web::descargar_launcher(s.despliegue(), s->url_lanzador(), TIMEOUT_NORMAL, 1000);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.fallo().tipo, TipoFallo::demasiado_grande);

    s->inyectar_falla(referencia::RUTA_LANZADOR, Falla{.estancar_tras_bytes = 10});
    r = web::descargar_launcher(s.despliegue(), s->url_lanzador(), TIMEOUT_CORTO);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.fallo().tipo, TipoFallo::tiempo_agotado);

    // No text, another scheme, no host, and a port above 65535. The stall injected above is still
    // in place, but these must fail on the address itself and not by running out of time.
    for (const char* url : {"", "ftp://127.0.0.1/x", "https://", "https://127.0.0.1:99999/x"}) {
        r = web::descargar_launcher(s.despliegue(), url, TIMEOUT_NORMAL);
        ASSERT_FALSE(r.ok()) << url;
        EXPECT_EQ(r.fallo().tipo, TipoFallo::direccion_no_valida) << url;
    }
}

// --- pure helpers --------------------------------------------------------------------------

TEST(Codificacion, Formulario) {
    // Form rules: a space becomes "+", so a real "+" has to become %2B to stay distinct. Letters
    // and "_.-~" pass unchanged, and other characters are escaped byte by byte, which gives four
    // escapes for the emoji.
    const std::pair<const char*, const char*> casos[] = {
        {"Ana", "Ana"},
        {"José Ñ", "Jos%C3%A9+%C3%91"},
        {"a+b&c=d", "a%2Bb%26c%3Dd"},
        {"  dos  espacios ", "++dos++espacios+"},
        {"~", "~"},
        {"_.-~", "_.-~"},
        {"😀", "%F0%9F%98%80"},
        {"a/b?\\%", "a%2Fb%3F%5C%25"},
        {"", ""},
    };
    for (const auto& [entrada, esperado] : casos) EXPECT_EQ(web::codificar_formulario(entrada), esperado) << entrada;
    // The leading space is kept and encoded, since the name is sent as given and not trimmed.
    EXPECT_EQ(web::cuerpo_verificacion(" Ana", "hwid_desconocido"), "nombre=+Ana&gpci=hwid_desconocido");
}

// Path rules differ from the form's: a space is %20 and not "+", slashes stay, and backslashes
// become slashes. A "%" is always escaped, so a name must be passed unencoded: "100%.txt" gives
// "100%25.txt", and an already encoded name would be encoded twice.
TEST(Codificacion, RutaDeDescarga) {
    const std::pair<const char*, const char*> casos[] = {
        {"Mods/Coche Rápido.txd", "Mods/Coche%20R%C3%A1pido.txd"},
        {"models\\gta3.img", "models/gta3.img"},
        {"Ana", "Ana"},
        {"a+b&c=d", "a%2Bb%26c%3Dd"},
        {"dos  espacios", "dos%20%20espacios"},
        {"~/_.-", "~/_.-"},
        {"😀.txt", "%F0%9F%98%80.txt"},
        {"100%.txt", "100%25.txt"},
        {"CaSe/MiXTo.DAT", "CaSe/MiXTo.DAT"},
    };
    for (const auto& [entrada, esperado] : casos) EXPECT_EQ(web::codificar_ruta(entrada), esperado) << entrada;
}

TEST(Codificacion, VeracidadDeSuccess) {
    // Zero of either sign, null, false, and empty text, arrays or objects count as false; the
    // other values here count as true. The text "false" is true because it is not empty, and [0]
    // is true because it has an element, whatever that element is.
    const std::pair<json, bool> casos[] = {
        {false, false}, {nullptr, false}, {0, false}, {0.0, false}, {-0.0, false}, {"", false},
        {json::array(), false}, {json::object(), false},
        {true, true}, {"false", true}, {1, true}, {-1, true}, {0.5, true}, {"x", true},
        {json::array({0}), true}, {json{{"a", 0}}, true},
    };
    for (const auto& [valor, esperado] : casos) {
        EXPECT_EQ(web::es_verdadero(valor), esperado) << valor.dump();
        // Runs the same values through the field lookup, so both functions must agree on every
        // row.
        EXPECT_EQ(web::campo_verdadero(json{{"success", valor}}, "success"), esperado) << valor.dump();
    }
    EXPECT_FALSE(web::es_verdadero(nullptr));  // absent
    EXPECT_FALSE(web::campo_verdadero(json{{"message", "x"}}, "success"));
    // A root that is not an object has no fields, so the answer is false and not an exception.
    EXPECT_FALSE(web::campo_verdadero(json::array({true}), "success"));
}

// Covers both splitting an address into host, port and path, and refusing what cannot be split. An
// empty result is what the client reports as direccion_no_valida.
TEST(Codificacion, DireccionesHttps) {
    struct Caso {
        const char* url;
        // Rows marked false leave the remaining fields at their defaults; the loop does not
        // compare them.
        bool valida;
        const char* host = "";
        int puerto = 0;
        const char* ruta = "";
    };
    // Without a port 443 is used, and a missing path becomes "/", also in front of a query. The
    // fragment is dropped, IPv6 brackets are removed from the host, and CR LF is encoded as
    // %0D%0A. Refused are an empty host, a port that is empty, 0 or above 65535, user information,
    // and a space in the host.
    const Caso casos[] = {
        {"https://127.0.0.1:8443/api/x.php", true, "127.0.0.1", 8443, "/api/x.php"},
        {"HTTPS://Sitio.example", true, "Sitio.example", 443, "/"},
        {"https://sitio.example?v=1#frag", true, "sitio.example", 443, "/?v=1"},
        {"https://[::1]:9000/a b", true, "::1", 9000, "/a%20b"},
        {"https://sitio.example/ñ\r\n", true, "sitio.example", 443, "/%C3%B1%0D%0A"},
        {"http://sitio.example/", false},
        {"https://", false},
        {"https://:80/", false},
        {"https://sitio.example:/", false},
        {"https://sitio.example:0/", false},
        {"https://sitio.example:70000/", false},
        {"https://user@sitio.example/", false},
        {"https://sitio example/", false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.url);
        const auto d = web::analizar_url_https(c.url);
        // Fatal on purpose: after a mismatch the fields below would be read from an empty
        // optional.
        ASSERT_EQ(d.has_value(), c.valida);
        if (!d) continue;
        EXPECT_EQ(d->host, c.host);
        EXPECT_EQ(d->puerto, c.puerto);
        EXPECT_EQ(d->ruta, c.ruta);
    }
}

}  // namespace
}  // namespace zenth
