// The reference service's files as a static host serves them, and its faults, seen by a client that
// owes nothing to the launcher (the curl tool): what the download engine's tests stand on.
#include <gtest/gtest.h>

#include "tests/support/carpeta_temporal.h"
#include "tests/support/curl_prueba.h"
#include "tests/support/servicio_prueba.h"
#include "tools/servicio_referencia/cripto.h"

namespace zenth {
namespace {

using pruebas::pedir_con_curl;
using pruebas::RespuestaCurl;
using pruebas::ServicioPrueba;
using referencia::Falla;

// 1000 bytes, each telling its place.
std::string contenido(char semilla = 'a') {
    std::string s;
    // Byte i is semilla plus i % 23, so a slice taken from the wrong offset shows: offset 100
    // holds 'i' and offset 50 holds 'e'. Offsets a multiple of 23 apart look alike.
    for (int i = 0; i < 1000; ++i) s += static_cast<char>(semilla + i % 23);
    return s;
}

// The expected tag is worked out from the bytes alone, in quotes with the first 16 hex digits of
// their SHA-256, so the tests can tell which version was served without asking the service.
std::string etag_de(const std::string& bytes) { return "\"" + referencia::sha256_hex(bytes).substr(0, 16) + "\""; }

// gtest builds a new fixture object for each test, so files, faults and counters put into web do
// not pass from one test to the next.
class ServicioArchivos : public ::testing::Test {
protected:
    void SetUp() override {
        if (!pruebas::hay_curl()) GTEST_SKIP() << "needs the curl tool (Debian package curl), on Linux or under Wine";
    }
    // Each call is a separate curl run and so opens its own connection. A test about reuse must
    // hand several addresses to pedir_con_curl in one call.
    RespuestaCurl pedir(const std::string& ruta, const std::vector<std::string>& cabeceras = {}) {
        return pedir_con_curl(web.archivo_ca(), {web->url_base() + ruta}, cabeceras);
    }
    ServicioPrueba web;
};

// The same table runs against a file held in memory and one read from a folder, as both must
// answer alike, down to the same ETag for the same bytes.
TEST_F(ServicioArchivos, RangosIfRangeYValidadoresComoUnServidorEstatico) {
    const std::string a = contenido();
    pruebas::CarpetaTemporal carpeta;
    carpeta.escribir("en-carpeta.bin", a);
    web->servir_carpeta_actualizaciones(carpeta.ruta());
    web->poner_archivo_actualizacion("en-memoria.bin", a);
    const std::string etag = etag_de(a);

    for (const char* ruta : {"/updates/en-memoria.bin", "/updates/en-carpeta.bin"}) {
        SCOPED_TRACE(ruta);
        const RespuestaCurl entero = pedir(ruta);
        ASSERT_EQ(entero.codigo, 0) << entero.errores;
        ASSERT_EQ(entero.estado, 200);
        EXPECT_EQ(entero.cuerpo(), a);
        EXPECT_EQ(entero.cabecera("ETag"), etag);
        EXPECT_EQ(entero.cabecera("Accept-Ranges"), "bytes");
        const std::string fecha = entero.cabecera("Last-Modified").value_or("");
        // The length is asserted first because substr(26) throws on a shorter string. The date
        // also has to be exact, as it goes back in an If-Range case below.
        ASSERT_EQ(fecha.size(), 29u) << "an IMF-fixdate: " << fecha;
        EXPECT_EQ(fecha.substr(26), "GMT");

        struct Caso {
            std::vector<std::string> cabeceras;
            int estado;
            const char* content_range;  // nullptr: none
            // The defaults describe the whole file, so rows that expect a 200 leave them out.
            size_t desde = 0, largo = 1000;
        };
        // A last offset beyond the end is cut to 999, so 990-5000 gives ten bytes. A suffix counts
        // from the end: -5 starts at 1000 - 5 = 995, and -5000 covers the whole file yet is still
        // a 206. A range that selects nothing, or cannot be read, is a 416.
        const Caso casos[] = {
            {{"Range: bytes=10-"}, 206, "bytes 10-999/1000", 10, 990},
            {{"Range: bytes=10-19"}, 206, "bytes 10-19/1000", 10, 10},
            {{"Range: bytes=-5"}, 206, "bytes 995-999/1000", 995, 5},
            {{"Range: bytes=990-5000"}, 206, "bytes 990-999/1000", 990, 10},
            {{"Range: bytes=-5000"}, 206, "bytes 0-999/1000", 0, 1000},
            {{"Range: bytes=999-"}, 206, "bytes 999-999/1000", 999, 1},
            {{"Range: bytes=1000-"}, 416, "bytes */1000"},
            {{"Range: bytes=-0"}, 416, "bytes */1000"},
            {{"Range: bytes=5-3"}, 416, "bytes */1000"},
            {{"Range: bytes=abc"}, 416, "bytes */1000"},
            // Ignored: another unit, several ranges at once.
            {{"Range: items=1-2"}, 200, nullptr},
            {{"Range: bytes=0-1,5-6"}, 200, nullptr},
            // If-Range: the current strong tag or the exact date; anything else gets the whole file,
            // even where the range itself could not be satisfied.
            {{"Range: bytes=10-", "If-Range: " + etag}, 206, "bytes 10-999/1000", 10, 990},
            {{"Range: bytes=10-", "If-Range: " + fecha}, 206, "bytes 10-999/1000", 10, 990},
            {{"Range: bytes=10-", "If-Range: \"otra-version\""}, 200, nullptr},
            {{"Range: bytes=10-", "If-Range: W/" + etag}, 200, nullptr},
            {{"Range: bytes=10-", "If-Range: Mon, 01 Jan 2001 00:00:00 GMT"}, 200, nullptr},
            {{"Range: bytes=1000-", "If-Range: \"otra-version\""}, 200, nullptr},
            {{"If-Range: \"otra-version\""}, 200, nullptr},
        };
        for (const Caso& c : casos) {
            SCOPED_TRACE(c.cabeceras.back());
            const RespuestaCurl r = pedir(ruta, c.cabeceras);
            ASSERT_EQ(r.codigo, 0) << r.errores;
            EXPECT_EQ(r.estado, c.estado);
            // The null pointer is turned into an empty optional, since a std::string cannot be
            // built from it. Rows that expect a 200 thus require that Content-Range be absent.
            EXPECT_EQ(r.cabecera("Content-Range"), c.content_range ? std::optional<std::string>(c.content_range)
                                                                   : std::nullopt);
            // A 416 sends no part of the file, so the whole-file defaults of desde and largo do
            // not apply to it.
            if (c.estado == 416) continue;
            EXPECT_EQ(r.cuerpo(), a.substr(c.desde, c.largo));
            // The length is that of the part sent: 10 for bytes=10-19, not 1000.
            EXPECT_EQ(r.cabecera("Content-Length"), std::to_string(c.largo));
            EXPECT_EQ(r.cabecera("ETag"), etag);
        }
    }
}

TEST_F(ServicioArchivos, UnArchivoCambiadoTieneOtrosValidadoresYElIfRangeViejoRecibeElNuevoEntero) {
    // Both versions are 1000 bytes long and differ in each byte, so the size cannot tell them
    // apart and a mix of the two would show.
    const std::string viejo = contenido('a'), nuevo = contenido('A');
    web->poner_archivo_actualizacion("x.bin", viejo);
    const RespuestaCurl antes = pedir("/updates/x.bin");
    ASSERT_EQ(antes.codigo, 0) << antes.errores;
    // Replaced at once, within the same second: the date must still tell the versions apart.
    web->poner_archivo_actualizacion("x.bin", nuevo);
    for (const char* validador : {"ETag", "Last-Modified"}) {
        SCOPED_TRACE(validador);
        // The old validator no longer matches, so the range must be dropped. A 206 here would
        // leave the client with 500 old bytes followed by 500 new ones.
        const RespuestaCurl r = pedir("/updates/x.bin", {"Range: bytes=500-", "If-Range: " + *antes.cabecera(validador)});
        ASSERT_EQ(r.codigo, 0) << r.errores;
        EXPECT_EQ(r.estado, 200);
        EXPECT_EQ(r.cuerpo(), nuevo);
        EXPECT_NE(r.cabecera(validador), antes.cabecera(validador));
        EXPECT_EQ(r.cabecera("ETag"), etag_de(nuevo));
    }
}

TEST_F(ServicioArchivos, ElLanzadorYSuFirmaSeReanudanIgual) {
    const std::string exe = contenido('0');
    web->establecer_lanzador(exe);
    // The launcher's tag follows the same rule as the other files' tags, so etag_de predicts it.
    // Resuming at 900 leaves the last 100 bytes.
    const RespuestaCurl r = pedir(referencia::RUTA_LANZADOR, {"Range: bytes=900-", "If-Range: " + etag_de(exe)});
    ASSERT_EQ(r.codigo, 0) << r.errores;
    EXPECT_EQ(r.estado, 206);
    EXPECT_EQ(r.cuerpo(), exe.substr(900));
    const RespuestaCurl sig = pedir(std::string(referencia::RUTA_LANZADOR) + ".sig");
    // The comparison relies on equal bytes giving the same signature text each time they are
    // signed.
    EXPECT_EQ(sig.cuerpo(), web->firmar_base64(exe));
    EXPECT_TRUE(sig.cabecera("ETag").has_value());
    // The JSON answers are not files: a Range means nothing to them.
    const RespuestaCurl version = pedir("/launcher-version.json", {"Range: bytes=2-"});
    // The answer is a plain 200 instead of a 206, and without an ETag a client has nothing to
    // resume it with.
    EXPECT_EQ(version.estado, 200);
    EXPECT_FALSE(version.cabecera("ETag").has_value());
}

TEST_F(ServicioArchivos, ConexionesReutilizadasYBytesContados) {
    const std::string a = contenido();
    web->poner_archivo_actualizacion("a.bin", a);
    web->poner_archivo_actualizacion("b.bin", a + a);
    const std::string base = web->url_base() + "/updates/";
    // One curl run asks for three files in a row, a.bin twice, so that a single connection can
    // carry them all.
    const RespuestaCurl r = pedir_con_curl(web.archivo_ca(), {base + "a.bin", base + "b.bin", base + "a.bin"});
    ASSERT_EQ(r.codigo, 0) << r.errores;
    EXPECT_EQ(r.conexiones, 1);
    EXPECT_EQ(web->conexiones_aceptadas(), 1u);
    // Bytes add up by path over the requests: a.bin is 1000 sent twice, b.bin is 2000 sent once,
    // and the call without a path gives the sum. Headers are not counted.
    EXPECT_EQ(web->bytes_enviados("/updates/a.bin"), 2000u);
    EXPECT_EQ(web->bytes_enviados("/updates/b.bin"), 2000u);
    EXPECT_EQ(web->bytes_enviados(), 4000u);
    // This clears the byte and connection counts together, so a test can measure a later stretch
    // alone.
    web->olvidar_peticiones();
    EXPECT_EQ(web->bytes_enviados(), 0u);
    EXPECT_EQ(web->conexiones_aceptadas(), 0u);
}

TEST_F(ServicioArchivos, CadaFallaComoLaVeUnClienteReal) {
    const std::string a = contenido();
    const std::string etag = etag_de(a);
    struct Caso {
        const char* nombre;
        Falla falla;
        std::vector<std::string> cabeceras;
        int codigo_curl;  // 18: shorter than announced; 56: reset
        // 0 when curl got no status line, as with a reset before the answer.
        int estado;
        // What curl had received when it ended, so for a cut answer it is the part before the cut.
        std::string cuerpo;
        // Headers to look for in the answer; an empty value means that the header must be missing.
        std::vector<std::pair<std::string, std::optional<std::string>>> vistas = {};
    };
    // The byte limits count from the start of the answer, not of the file: a reset after 100 with
    // bytes=600- delivers 600 to 699. The misplaced 206 starts before the offset asked for, 50
    // instead of 100, but at 1 when asked for 0, where nothing lies before. If-Range needs a
    // strong match, so a weak tag fails it even when both sides are equal, and with no validators
    // nothing can match: these get the whole file.
    const Caso casos[] = {
        {"503 with Retry-After",
         {.estado = 503, .cuerpo = "{}", .cabeceras = {{"Retry-After", "7"}}}, {}, 0, 503, "{}",
         {{"Retry-After", "7"}}},
        {"a header of the service's own replaced", {.cabeceras = {{"ETag", "\"otra\""}}}, {}, 0, 200, a,
         {{"ETag", "\"otra\""}}},
        {"reset before the answer", {.reiniciar_sin_responder = true}, {}, 56, 0, ""},
        {"reset after 300 bytes", {.reiniciar_tras_bytes = 300}, {}, 56, 200, a.substr(0, 300)},
        {"cut after 300 bytes", {.cortar_tras_bytes = 300}, {}, 18, 200, a.substr(0, 300)},
        {"a reset part", {.reiniciar_tras_bytes = 100}, {"Range: bytes=600-"}, 56, 206, a.substr(600, 100)},
        {"ranges ignored", {.ignorar_rangos = true}, {"Range: bytes=10-"}, 0, 200, a,
         {{"Content-Range", std::nullopt}, {"ETag", etag}}},
        {"a 206 from elsewhere", {.rango_erroneo = true}, {"Range: bytes=100-"}, 0, 206, a.substr(50),
         {{"Content-Range", "bytes 50-999/1000"}}},
        {"a 206 from elsewhere than 0", {.rango_erroneo = true}, {"Range: bytes=0-"}, 0, 206, a.substr(1),
         {{"Content-Range", "bytes 1-999/1000"}}},
        {"If-Range ignored", {.ignorar_if_range = true}, {"Range: bytes=10-", "If-Range: \"otra-version\""}, 0, 206,
         a.substr(10)},
        {"weak ETag", {.etag_debil = true}, {"Range: bytes=10-", "If-Range: W/" + etag}, 0, 200, a,
         {{"ETag", "W/" + etag}}},
        {"weak ETag, strong If-Range", {.etag_debil = true}, {"Range: bytes=10-", "If-Range: " + etag}, 0, 200, a},
        {"no validators", {.sin_validadores = true}, {"Range: bytes=10-"}, 0, 206, a.substr(10),
         {{"ETag", std::nullopt}, {"Last-Modified", std::nullopt}}},
        {"no validators, If-Range", {.sin_validadores = true}, {"Range: bytes=10-", "If-Range: " + etag}, 0, 200, a},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        // Faults and counts of the previous row are cleared before the new fault goes in, so that
        // each row sees its own fault and its own bytes.
        web->quitar_fallas();
        web->poner_archivo_actualizacion("a.bin", a);
        web->olvidar_peticiones();
        web->inyectar_falla("/updates/a.bin", c.falla);
        const RespuestaCurl r = pedir("/updates/a.bin", c.cabeceras);
        EXPECT_EQ(r.codigo, c.codigo_curl) << r.errores;
        EXPECT_EQ(r.estado, c.estado);
        EXPECT_EQ(r.cuerpo(), c.cuerpo);
        for (const auto& [nombre, valor] : c.vistas) EXPECT_EQ(r.cabecera(nombre), valor) << nombre;
        // Both other rows send no bytes of the file. For these, the service's count must equal
        // what curl received, also when the answer was cut or reset.
        if (c.estado == 200 || c.estado == 206) {
            EXPECT_EQ(web->bytes_enviados("/updates/a.bin"), c.cuerpo.size());
        }
    }
}

TEST_F(ServicioArchivos, CortadoLasPrimerasVecesYCambiadoEntreElCorteYLaReanudacion) {
    const std::string viejo = contenido('a'), nuevo = contenido('A');
    web->poner_archivo_actualizacion("a.bin", viejo);
    // Cut on the first two attempts, then whole; each resume costs only what was missing.
    web->inyectar_falla("/updates/a.bin", {.cortar_tras_bytes = 300, .veces = 2});
    // First of the two cut attempts: it leaves the client with bytes 0 to 299.
    RespuestaCurl r = pedir("/updates/a.bin");
    EXPECT_EQ(r.codigo, 18);
    // The second cut again allows 300 bytes, now counted from offset 300, so this attempt brings
    // 300 to 599.
    r = pedir("/updates/a.bin", {"Range: bytes=300-", "If-Range: " + etag_de(viejo)});
    EXPECT_EQ(r.codigo, 18);
    EXPECT_EQ(r.cuerpo(), viejo.substr(300, 300));
    // The fault has been used up, so the remaining 400 bytes arrive whole.
    r = pedir("/updates/a.bin", {"Range: bytes=600-", "If-Range: " + etag_de(viejo)});
    ASSERT_EQ(r.codigo, 0) << r.errores;
    EXPECT_EQ(r.estado, 206);
    EXPECT_EQ(r.cuerpo(), viejo.substr(600));
    // 300 + 300 + 400 = 1000: over the three attempts no byte was sent twice.
    EXPECT_EQ(web->bytes_enviados("/updates/a.bin"), 1000u);

    // The file changes while the first answer is on its way: the resume meets the new version.
    web->inyectar_falla("/updates/a.bin", {.cortar_tras_bytes = 300,
                                           .al_servir = [this, nuevo] { web->poner_archivo_actualizacion("a.bin", nuevo); },
                                           .veces = 1});
    // al_servir swaps the file while this request is being served, yet the answer keeps the old
    // bytes and the old tag. An answer must hold to the version it began with, or the tag would
    // not describe the bytes held.
    r = pedir("/updates/a.bin");
    EXPECT_EQ(r.codigo, 18);
    EXPECT_EQ(r.cuerpo(), viejo.substr(0, 300));
    EXPECT_EQ(r.cabecera("ETag"), etag_de(viejo));
    // The fault was set for one request, so this one is served normally. The old tag no longer
    // matches, so the 300 bytes held are of no use and the whole new file comes with its own tag.
    r = pedir("/updates/a.bin", {"Range: bytes=300-", "If-Range: " + etag_de(viejo)});
    ASSERT_EQ(r.codigo, 0) << r.errores;
    EXPECT_EQ(r.estado, 200);
    EXPECT_EQ(r.cuerpo(), nuevo);
    EXPECT_EQ(r.cabecera("ETag"), etag_de(nuevo));
}

}  // namespace
}  // namespace zenth
