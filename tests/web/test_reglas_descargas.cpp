// The download engine's rules that need no network.
#include <gtest/gtest.h>

#include "launcher/web/reglas_descargas.h"

namespace zenth::web {
namespace {

using namespace std::chrono_literals;

// A part may be appended when it starts at the first byte not yet held, ends at the last byte of
// the file and states the same total. With 500 bytes held of 1000, that is 500-999/1000.
TEST(ReglasDescargas, UnaRespuestaParcialSoloSeAnadeSiSigueDondeQuedoYHastaElMismoFinal) {
    struct Caso {
        const char* content_range;
        // desde is the number of bytes already held, and so the next offset wanted; longitud is
        // the size of the whole file.
        std::uint64_t desde, longitud;
        bool continua;
    };
    // The unit's case and stray spaces are forgiven, but a sign, a missing first number or another
    // unit is not.
    const Caso casos[] = {
        {"bytes 500-999/1000", 500, 1000, true},
        {"BYTES 500-999/1000", 500, 1000, true},
        {"  bytes 500 - 999 / 1000 ", 500, 1000, true},
        {"bytes 0-999/1000", 500, 1000, false},    // from the start: appending would double it
        {"bytes 400-999/1000", 500, 1000, false},  // overlaps what is held
        {"bytes 600-999/1000", 500, 1000, false},  // a hole
        {"bytes 500-899/1000", 500, 1000, false},  // stops short of the end
        {"bytes 500-1199/1200", 500, 1000, false}, // the file grew: another file
        {"bytes 500-999/*", 500, 1000, false},     // no total to compare
        {"bytes */1000", 500, 1000, false},
        {"bytes 500-999/999", 500, 1000, false},   // malformed: past its own total
        {"bytes 999-500/1000", 500, 1000, false},
        {"items 500-999/1000", 500, 1000, false},
        {"bytes -999/1000", 500, 1000, false},
        {"bytes +500-999/1000", 500, 1000, false},
        {"", 500, 1000, false},
    };
    for (const auto& c : casos)
        EXPECT_EQ(rango_continua(c.content_range, c.desde, c.longitud), c.continua) << c.content_range;

    // An unknown total still parses and leaves total empty, although the table above shows that
    // such a header is refused as a continuation.
    const auto r = analizar_content_range("bytes 5-9/*");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->primero, 5u);
    EXPECT_EQ(r->ultimo, 9u);
    EXPECT_FALSE(r->total);
}

// A strong ETag comes first, then the date. A weak or malformed tag counts as absent, and a blank
// date does too; with neither there is no validator to resume with.
TEST(ReglasDescargas, SoloUnValidadorFuerteGuardaUnaReanudacion) {
    struct Caso {
        std::optional<std::string_view> etag, fecha;
        std::optional<std::string> validador;
    };
    // The lone quote matters because it both starts and ends with a quote, so a check of the two
    // ends alone would let it through.
    const Caso casos[] = {
        {"\"5f3-63a1\"", "Tue, 03 Jan 2027 10:00:00 GMT", "\"5f3-63a1\""},
        {" \"abc\" ", std::nullopt, "\"abc\""},
        {"W/\"5f3-63a1\"", std::nullopt, std::nullopt},  // weak: never
        {"W/\"5f3-63a1\"", "Tue, 03 Jan 2027 10:00:00 GMT", "Tue, 03 Jan 2027 10:00:00 GMT"},
        {std::nullopt, "Tue, 03 Jan 2027 10:00:00 GMT", "Tue, 03 Jan 2027 10:00:00 GMT"},
        {"sin-comillas", std::nullopt, std::nullopt},
        {"\"", std::nullopt, std::nullopt},
        {std::nullopt, "  ", std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : casos)
        EXPECT_EQ(validador_reanudacion(c.etag, c.fecha), c.validador)
            << c.etag.value_or("(none)") << " | " << c.fecha.value_or("(none)");
}

TEST(ReglasDescargas, RetryAfterEnSegundosOFechaConTope) {
    // 2027-01-04 07:00:00 UTC.
    const auto ahora = std::chrono::system_clock::from_time_t(1799046000);
    struct Caso {
        const char* valor;
        std::optional<std::chrono::milliseconds> espera;
    };
    // An empty result means the header could not be read, which differs from 0ms, a valid order
    // not to wait. Dates count from the fixed instant above: 07:00:05 gives 5000 ms, while
    // 08:00:00 gives 3600000 ms and is cut to 30000.
    const Caso casos[] = {
        {"3", 3000ms},
        {" 0 ", 0ms},
        {"120", 30000ms},                            // capped
        {"Mon, 04 Jan 2027 07:00:05 GMT", 5000ms},   // an HTTP date
        {"Mon, 04 Jan 2027 08:00:00 GMT", 30000ms},  // capped
        {"Mon, 04 Jan 2027 06:59:00 GMT", 0ms},      // already past
        {"-1", std::nullopt},
        {"1.5", std::nullopt},
        {"pronto", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : casos) EXPECT_EQ(analizar_retry_after(c.valor, ahora), c.espera) << c.valor;
}

TEST(ReglasDescargas, LasEsperasDoblanConAzarAcotadoYElServidorManda) {
    const std::chrono::milliseconds bases[] = {1000ms, 2000ms, 4000ms, 8000ms};
    // The second argument stands for the random draw, passed in so that the results are exact. It
    // spreads the base by a fifth either way: after one failure, 0.0 gives 800 ms, 0.5 gives 1000
    // and 1.0 gives 1200.
    for (int fallos = 1; fallos <= 4; ++fallos) {
        const auto base = bases[fallos - 1];
        EXPECT_EQ(espera_reintento(fallos, 0.5), base) << fallos;
        EXPECT_EQ(espera_reintento(fallos, 0.0), base * 4 / 5) << fallos;
        EXPECT_EQ(espera_reintento(fallos, 1.0), base * 6 / 5) << fallos;
    }
    EXPECT_EQ(espera_reintento(9, 0.5), 8000ms) << "never beyond the last step";
    // A wait given by the server replaces the computed one, whether longer or shorter. Zero counts
    // as given, not as missing, and 90000 ms is held to the 30000 ms cap.
    EXPECT_EQ(espera_reintento(1, 0.5, 7000ms), 7000ms);
    EXPECT_EQ(espera_reintento(1, 0.5, 0ms), 0ms);
    EXPECT_EQ(espera_reintento(1, 0.5, 90000ms), 30000ms);
}

// Seconds are rounded up, so 1200 ms reads as 2 s while an exact 1000 ms stays at 1 s.
TEST(ReglasDescargas, TextoDelReintento) {
    EXPECT_EQ(texto_reintento(8000ms, 5), "Reintentando en 8 s (5 de 5)");
    EXPECT_EQ(texto_reintento(1200ms, 2), "Reintentando en 2 s (2 de 5)");
    EXPECT_EQ(texto_reintento(1000ms, 3), "Reintentando en 1 s (3 de 5)");
    EXPECT_EQ(texto_reintento(10ms, 2), "Reintentando en 1 s (2 de 5)") << "never 0 while still waiting";
}

TEST(ReglasDescargas, VelocidadSuavizadaYTiempoRestante) {
    using reloj = std::chrono::steady_clock;
    // The samples carry their own times, so the test covers thirteen seconds without sleeping.
    const reloj::time_point t0{};
    VelocidadSuavizada v;
    // The first sample only sets the starting point: with no interval yet, the speed is 0.
    v.muestra(0, t0);
    EXPECT_EQ(v.bytes_por_segundo(), 0.0);
    v.muestra(1000, t0 + 1s);
    EXPECT_DOUBLE_EQ(v.bytes_por_segundo(), 1000.0) << "the first interval stands alone";
    // A steady rate stays put, whatever the step.
    for (int k = 1; k <= 8; ++k) v.muestra(1000 + k * 250, t0 + 1s + k * 250ms);
    // Eight steps of 250 bytes in 250 ms are still 1000 bytes per second. They end at 3000 bytes
    // and t0 + 3s, where the stop below begins.
    EXPECT_NEAR(v.bytes_por_segundo(), 1000.0, 1e-6);
    // A stop decays over a few seconds rather than at once...
    v.muestra(3000, t0 + 5s);
    // After two seconds without a byte, between 30% and 70% of the old speed must remain; after
    // ten, less than 2%.
    EXPECT_GT(v.bytes_por_segundo(), 300.0);
    EXPECT_LT(v.bytes_por_segundo(), 700.0);
    // ...and towards nothing.
    v.muestra(3000, t0 + 13s);
    EXPECT_LT(v.bytes_por_segundo(), 20.0);

    // -1 means unknown. A total of 0 is not taken for a finished file, even though 0 of 0 would
    // look complete.
    EXPECT_EQ(segundos_restantes(0, 0, 100.0), -1) << "nothing known yet";
    EXPECT_EQ(segundos_restantes(0, 1000, 0.0), -1);
    EXPECT_EQ(segundos_restantes(0, 1000, 100.0), 10);
    // 99 bytes at 100 per second are 0.99 s, shown as 1.
    EXPECT_EQ(segundos_restantes(901, 1000, 100.0), 1) << "rounded up";
    // A finished file has 0 seconds left even at speed 0, which for an unfinished one gives -1.
    EXPECT_EQ(segundos_restantes(1000, 1000, 0.0), 0);
}

}  // namespace
}  // namespace zenth::web
