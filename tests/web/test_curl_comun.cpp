// The libcurl pieces every transfer shares, against the reference service over real TLS on
// loopback and against a plain socket that misbehaves before TLS is up.
#include <gtest/gtest.h>

#include <functional>

#include "launcher/web/curl_comun.h"
#include "tests/support/programa_en_el_puerto.h"
#include "tests/support/servicio_prueba.h"

namespace zenth {
namespace {

using namespace std::chrono_literals;
using pruebas::ServicioPrueba;
using referencia::Falla;
using referencia::ModoCertificado;
using web::TipoFallo;

constexpr auto LIMITE_CORTO = 700ms;
constexpr auto LIMITE_NORMAL = 10s;

TEST(CurlComun, SoloCuentanLasCabecerasDeLaRespuestaFinal) {
    struct Caso {
        const char* nombre;
        std::vector<const char*> lineas;
        int estado;
        bool completas;
        std::optional<std::uint64_t> longitud;
        const char* etag = "";
        const char* rango = "";
        const char* reintentar = "";
    };
    const Caso casos[] = {
        {"100 Continue antes de la respuesta",
         {"HTTP/1.1 100 Continue\r\n", "Content-Length: 99\r\n", "\r\n", "HTTP/1.1 206 Partial Content\r\n",
          "Content-Length: 10\r\n", "Content-Range: bytes 5-14/15\r\n", "ETag:  \"abc\" \r\n", "\r\n"},
         206, true, 10, "\"abc\"", "bytes 5-14/15"},
        {"HTTP/2 con nombres en minúscula",
         {"HTTP/2 503\r\n", "retry-after: 7\r\n", "content-length: 0\r\n", "\r\n"}, 503, true, 0, "", "", "7"},
        {"longitud que no es un número", {"HTTP/1.1 200 OK\r\n", "Content-Length: 12abc\r\n", "\r\n"}, 200, true,
         std::nullopt},
        {"longitud negativa", {"HTTP/1.1 200 OK\r\n", "Content-Length: -1\r\n", "\r\n"}, 200, true, std::nullopt},
        {"trailers tras la respuesta", {"HTTP/1.1 200 OK\r\n", "ETag: \"a\"\r\n", "\r\n", "ETag: \"b\"\r\n"}, 200, true,
         std::nullopt, "\"a\""},
        {"solo la respuesta provisional", {"HTTP/1.1 103 Early Hints\r\n", "\r\n"}, 103, false, std::nullopt},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        web::curl::Cabeceras cab;
        int finales = 0;
        for (const char* linea : c.lineas) finales += cab.leer_linea(linea) ? 1 : 0;
        EXPECT_EQ(cab.estado, c.estado);
        EXPECT_EQ(cab.completas, c.completas);
        EXPECT_EQ(finales, c.completas ? 1 : 0);
        EXPECT_EQ(cab.longitud, c.longitud);
        EXPECT_EQ(cab.etag, c.etag);
        EXPECT_EQ(cab.rango_contenido, c.rango);
        EXPECT_EQ(cab.reintentar_tras, c.reintentar);
    }
}

// What a download needs to resume and to wait as the server asks, from real answers.
TEST(CurlComun, LasCabecerasDeUnaRespuestaRealQuedanALaVista) {
    ServicioPrueba s;
    const std::string contenido(1000, 'q');
    s->poner_archivo_actualizacion("a.bin", contenido);
    std::string cuerpo;
    web::curl::Receptor r;
    r.al_recibir = [&](const char* datos, size_t n) -> std::optional<web::FalloWeb> {
        cuerpo.append(datos, n);
        return std::nullopt;
    };
    web::curl::Transferencia parte(s.despliegue(), s->url_base() + "/updates/a.bin", LIMITE_NORMAL, r);
    parte.anadir_cabecera("Range: bytes=100-");
    const auto f = web::curl::ejecutar(parte);
    ASSERT_FALSE(f) << f->fallo.descripcion;
    EXPECT_EQ(parte.cabeceras().estado, 206);
    EXPECT_EQ(parte.cabeceras().longitud, 900u);
    EXPECT_EQ(parte.cabeceras().rango_contenido, "bytes 100-999/1000");
    EXPECT_EQ(parte.cabeceras().etag.front(), '"') << "a strong tag";
    EXPECT_FALSE(parte.cabeceras().ultima_modificacion.empty());
    EXPECT_EQ(parte.recibidos(), 900u);
    EXPECT_EQ(cuerpo, contenido.substr(100));
    EXPECT_EQ(s->peticiones().at(0).cuenta_cabecera("Accept-Encoding"), 0u) << "the bytes as stored";

    s->inyectar_falla("/updates/*", Falla{.estado = 503, .cuerpo = "ocupado", .cabeceras = {{"Retry-After", "7"}}});
    cuerpo.clear();
    web::curl::Transferencia ocupado(s.despliegue(), s->url_base() + "/updates/a.bin", LIMITE_NORMAL, r);
    const auto g = web::curl::ejecutar(ocupado);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->fallo.estado_http, 503);
    EXPECT_EQ(ocupado.cabeceras().reintentar_tras, "7");
    EXPECT_EQ(cuerpo, "") << "the body of a refusal never reaches the receiver";
}

TEST(CurlComun, CadaFalloDiceSiVolverAIntentarloPuedeServir) {
    referencia::PuertoCerrado cerrado;
    pruebas::ProgramaEnElPuerto mudo(0, pruebas::RespuestaAjena::Silencio, "");
    pruebas::ProgramaEnElPuerto reinicia(0, pruebas::RespuestaAjena::ReinicioTrasLeer, "");
    ASSERT_TRUE(mudo.enlazar());
    ASSERT_TRUE(reinicia.enlazar());
    const auto en_puerto = [](int puerto) {
        return [puerto](ServicioPrueba&, Despliegue& d) { d.WEB_BASE_URL = "https://127.0.0.1:" + std::to_string(puerto); };
    };
    const auto con_falla = [](Falla f) {
        return [f](ServicioPrueba& s, Despliegue&) { s->inyectar_falla("*", f); };
    };
    const auto con_estado = [&](int estado) { return con_falla(Falla{.estado = estado, .cuerpo = "{}"}); };
    struct Caso {
        const char* nombre;
        std::function<void(ServicioPrueba&, Despliegue&)> preparar;
        TipoFallo tipo;
        bool transitorio;
        std::chrono::milliseconds limite = LIMITE_NORMAL;
    };
    const Caso casos[] = {
        {"conexión rechazada", en_puerto(cerrado.puerto()), TipoFallo::conexion, true},
        {"conexión reiniciada sin respuesta", con_falla(Falla{.reiniciar_sin_responder = true}), TipoFallo::conexion,
         true},
        {"saludo TLS cortado", en_puerto(reinicia.puerto()), TipoFallo::tls, true},
        {"saludo TLS sin respuesta", en_puerto(mudo.puerto()), TipoFallo::tiempo_agotado, true, LIMITE_CORTO},
        {"respuesta estancada", con_falla(Falla{.estancar = true}), TipoFallo::tiempo_agotado, true, LIMITE_CORTO},
        {"cuerpo cortado", con_falla(Falla{.cortar_tras_bytes = 5}), TipoFallo::cuerpo_incompleto, true},
        {"cuerpo reiniciado", con_falla(Falla{.reiniciar_tras_bytes = 5}), TipoFallo::cuerpo_incompleto, true},
        {"408", con_estado(408), TipoFallo::estado_http, true},
        {"429", con_estado(429), TipoFallo::estado_http, true},
        {"500", con_estado(500), TipoFallo::estado_http, true},
        {"502", con_estado(502), TipoFallo::estado_http, true},
        {"503", con_estado(503), TipoFallo::estado_http, true},
        {"504", con_estado(504), TipoFallo::estado_http, true},
        {"301", con_estado(301), TipoFallo::estado_http, false},
        {"400", con_estado(400), TipoFallo::estado_http, false},
        {"403", con_estado(403), TipoFallo::estado_http, false},
        {"404", con_estado(404), TipoFallo::estado_http, false},
        {"501", con_estado(501), TipoFallo::estado_http, false},
        {"certificado de otro host", [](ServicioPrueba& s, Despliegue&) { s->usar_certificado(ModoCertificado::host_equivocado); },
         TipoFallo::tls, false},
        {"CA no confiable", [](ServicioPrueba& s, Despliegue&) { s->usar_certificado(ModoCertificado::ca_no_confiable); },
         TipoFallo::tls, false},
        {"archivo de CA inexistente", [](ServicioPrueba&, Despliegue& d) { d.CA_CERTIFICADOS = "/nonexistent/ca.pem"; },
         TipoFallo::tls, false},
        {"dirección que no es https", [](ServicioPrueba&, Despliegue& d) { d.WEB_BASE_URL = "http://127.0.0.1:1"; },
         TipoFallo::direccion_no_valida, false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        ServicioPrueba s;
        Despliegue d = s.despliegue();
        c.preparar(s, d);
        web::curl::Transferencia t(d, d.WEB_BASE_URL + web::RUTA_VERSION, c.limite, {});
        const auto f = web::curl::ejecutar(t);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->fallo.tipo, c.tipo) << f->fallo.descripcion;
        EXPECT_EQ(f->transitorio, c.transitorio) << f->fallo.descripcion;
    }

    // What the receiver refused is the receiver's verdict, never a reason to ask again.
    ServicioPrueba s;
    web::curl::Receptor r;
    r.al_recibir = [](const char*, size_t) -> std::optional<web::FalloWeb> {
        return web::FalloWeb{TipoFallo::demasiado_grande, "demasiado", 0};
    };
    web::curl::Transferencia t(s.despliegue(), s->url_base() + web::RUTA_VERSION, LIMITE_NORMAL, r);
    const auto f = web::curl::ejecutar(t);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->fallo.tipo, TipoFallo::demasiado_grande);
    EXPECT_FALSE(f->transitorio);
}

// A kept connection saves a handshake per request, and one that the server closed while it sat
// idle must cost nothing but a new connection.
TEST(CurlComun, UnaConexionQueElServidorCerroNoEstropeaLaSiguiente) {
    ServicioPrueba s;
    const auto multi = web::curl::nuevo_multi();
    ASSERT_TRUE(multi);
    curl_socket_t zocalo = CURL_SOCKET_BAD;
    // Called for each new connection's socket.
    const curl_sockopt_callback anotar = [](void* destino, curl_socket_t z, curlsocktype) {
        *static_cast<curl_socket_t*>(destino) = z;
        return static_cast<int>(CURL_SOCKOPT_OK);
    };
    const auto pedir = [&] {
        web::curl::Transferencia t(s.despliegue(), s->url_base() + web::RUTA_VERSION, LIMITE_NORMAL, {});
        curl_easy_setopt(t.easy(), CURLOPT_SOCKOPTFUNCTION, anotar);
        curl_easy_setopt(t.easy(), CURLOPT_SOCKOPTDATA, &zocalo);
        return web::curl::fallo_de(t, web::curl::completar(multi.get(), t));
    };
    for (int i = 0; i < 2; ++i) {
        const auto f = pedir();
        ASSERT_FALSE(f) << f->fallo.descripcion;
    }
    EXPECT_EQ(s->conexiones_aceptadas(), 1u);
    ASSERT_NE(zocalo, CURL_SOCKET_BAD);

    // The service ends a connection left idle for a few seconds; the client only notices when it
    // next looks at it.
    curl_waitfd espera{zocalo, CURL_WAIT_POLLIN, 0};
    const auto hasta = std::chrono::steady_clock::now() + 30s;
    while (espera.revents == 0 && std::chrono::steady_clock::now() < hasta) {
        int n = 0;
        ASSERT_EQ(curl_multi_wait(multi.get(), &espera, 1, 200, &n), CURLM_OK);
    }
    ASSERT_NE(espera.revents, 0) << "the service never closed the idle connection";

    const auto f = pedir();
    ASSERT_FALSE(f) << f->fallo.descripcion;
    EXPECT_EQ(s->conexiones_aceptadas(), 2u);
    EXPECT_EQ(s->peticiones_a(web::RUTA_VERSION).size(), 3u);
}

}  // namespace
}  // namespace zenth
