// The game server's status as the page asks for it: LauncherAPI::estado_servidor against the
// reference game server, a real UDP peer on loopback, and its rate limit with a stepped clock.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "launcher/api/launcher_api.h"
#include "launcher/bridge/despacho.h"
#include "tests/settings/en_carpeta_temporal.h"
#include "tests/support/consola_capturada.h"
#include "tools/servidor_juego/servidor_juego_referencia.h"

namespace zenth {
namespace {

using namespace std::chrono_literals;
using referencia::ServidorJuegoReferencia;

// A clock the test moves by hand.
class RelojManual {
public:
    // Time stands still between calls to avanzar: the real clock is read once, at construction,
    // and the offset in milliseconds is added to it.
    std::chrono::steady_clock::time_point ahora() const { return inicio_ + desplazamiento_.load() * 1ms; }
    void avanzar(std::chrono::milliseconds ms) { desplazamiento_ += ms.count(); }
    // The returned function holds a pointer to this object, so the clock must outlive whatever
    // keeps the function. The tests declare the clock before the launcher for that reason.
    std::function<std::chrono::steady_clock::time_point()> funcion() {
        return [this] { return ahora(); };
    }

private:
    const std::chrono::steady_clock::time_point inicio_ = std::chrono::steady_clock::now();
    // Atomic because launcher calls on several threads read the clock.
    std::atomic<long long> desplazamiento_{0};
};

class EstadoServidor : public pruebas::EnCarpetaTemporal {
protected:
    // Silence costs this much real time; it is kept short so the suite stays quick.
    static constexpr auto LIMITE = 300ms;

    // Points a launcher at the given peer on loopback. Tests that don't step time leave reloj
    // empty.
    OpcionesLauncher opciones(const ServidorJuegoReferencia& s, std::function<std::chrono::steady_clock::time_point()> reloj = {}) {
        OpcionesLauncher o;
        o.despliegue.SERVER_IP = "127.0.0.1";
        o.despliegue.SERVER_PORT = std::to_string(s.puerto());
        o.limite_estado_servidor = LIMITE;
        o.reloj_estado_servidor = std::move(reloj);
        return o;
    }
};

TEST_F(EstadoServidor, UnServidorQueRespondeEstaEnLinea) {
    ServidorJuegoReferencia s;
    s.establecer_datos({.nombre = "Zenth Roleplay | Rol en español", .jugadores = 12, .maximo = 500, .modo = "Zenth RP v3", .idioma = "Español"});
    LauncherAPI api(nullptr, opciones(s));
    // Goes through despachar by method name, as a page call does; the other tests call the method
    // directly.
    const json r = despachar(api, "estado_servidor", json::array());
    // Stops the test when the answer is offline: r is const, and operator[] on a const json needs
    // the key to exist. value() turns a missing field into a plain failure.
    ASSERT_EQ(r.value("en_linea", false), true) << r.dump();
    EXPECT_EQ(r["nombre"], "Zenth Roleplay | Rol en español");
    EXPECT_EQ(r["jugadores"], 12);
    EXPECT_EQ(r["maximo"], 500);
    EXPECT_EQ(r["modo"], "Zenth RP v3");
    EXPECT_EQ(r["idioma"], "Español");
    ASSERT_TRUE(r["ping_ms"].is_number_integer());
    // Zero is allowed, since a round trip on loopback can take less than a millisecond.
    EXPECT_GE(r["ping_ms"].get<int>(), 0);
    // The six fields checked above and en_linea make seven, so a field added to the answer has to
    // be added here too.
    EXPECT_EQ(r.size(), 7u);
    EXPECT_EQ(s.consultas('i'), 1);
    EXPECT_EQ(s.consultas('p'), 1);
}

TEST_F(EstadoServidor, CualquierRespuestaDudosaEsFueraDeLinea) {
    struct Caso {
        const char* nombre;
        ServidorJuegoReferencia::Alteracion alteracion;
    };
    // Wraps a change so that it touches just the reply to an 'i' query. The query type is the byte
    // at offset 10; a reply to another type passes through unchanged.
    const auto solo_informacion = [](auto cambio) -> ServidorJuegoReferencia::Alteracion {
        return [cambio](std::string_view consulta, std::string r) -> std::optional<std::string> {
            if (consulta.size() > 10 && consulta[10] == 'i') cambio(r);
            return r;
        };
    };
    // Each case spoils one thing. In the reply, bytes 4 to 7 are the address, 8 and 9 the port, 12
    // and 13 the players, 14 and 15 the places, and the name's length starts at 16. Numbers are
    // little-endian: F5 01 is 501 players, E9 03 is 1001 places. That last case also sets the
    // players to 0, so the places alone are at fault. Returning nullopt sends no reply.
    const Caso casos[] = {
        {"silencio", [](std::string_view, std::string) -> std::optional<std::string> { return std::nullopt; }},
        {"cabecera equivocada", solo_informacion([](std::string& r) { r[4] ^= 1; })},
        {"otro puerto en la cabecera", solo_informacion([](std::string& r) { r[8] ^= 1; })},
        {"cortada", solo_informacion([](std::string& r) { r.resize(r.size() - 3); })},
        {"largo más allá del paquete", solo_informacion([](std::string& r) { r[16] = '\x7F'; })},
        {"más jugadores que plazas", solo_informacion([](std::string& r) { r[12] = '\xF5', r[13] = '\x01'; })},
        {"más de 1000 plazas", solo_informacion([](std::string& r) { r[12] = 0, r[13] = 0, r[14] = '\xE9', r[15] = '\x03'; })},
        {"nombre de 300 bytes",
         [](std::string_view consulta, std::string r) -> std::optional<std::string> {
             // Picks the 'i' query by hand because the whole reply is replaced, not patched.
             if (consulta[10] != 'i') return r;
             return referencia::respuesta_informacion(consulta, {.nombre = std::string(300, 'z')});
         }},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        // A new peer and launcher per case: the count starts at zero and no earlier answer can be
        // shared.
        ServidorJuegoReferencia s;
        s.alterar_respuestas(c.alteracion);
        LauncherAPI api(nullptr, opciones(s));
        // Compares the whole object: an offline answer carries no other field, not even a partly
        // read name.
        EXPECT_EQ(api.estado_servidor(), (json{{"en_linea", false}}));
        // One query shows both that the peer was asked and that a bad answer brings no retry.
        EXPECT_EQ(s.consultas('i'), 1);
    }
}

TEST_F(EstadoServidor, UnaRespuestaDesdeOtraDireccionNoCuenta) {
    ServidorJuegoReferencia::Opciones o;
    o.responder_desde = std::array<std::uint8_t, 4>{127, 0, 0, 2};
    ServidorJuegoReferencia s(o);
    LauncherAPI api(nullptr, opciones(s));
    EXPECT_EQ(api.estado_servidor(), (json{{"en_linea", false}}));
    EXPECT_EQ(s.consultas('i'), 1);
}

TEST_F(EstadoServidor, SinEcoDelPingElPingEsElDeLaInformacion) {
    ServidorJuegoReferencia s;
    // Drops the ping echo and leaves the information reply intact, so ping_ms has to come from the
    // latter.
    s.alterar_respuestas([](std::string_view consulta, std::string r) -> std::optional<std::string> {
        if (consulta[10] == 'p') return std::nullopt;
        return r;
    });
    LauncherAPI api(nullptr, opciones(s));
    const json r = api.estado_servidor();
    EXPECT_EQ(r["en_linea"], true) << r.dump();
    EXPECT_GE(r["ping_ms"].get<int>(), 0);
}

TEST_F(EstadoServidor, UnaDireccionQueNoEsIPv4NoSePregunta) {
    ServidorJuegoReferencia s;
    // localhost comes with the peer's real port, so resolving the name would reach the peer and
    // show in the count below.
    for (const auto& [ip, puerto] : {std::pair<std::string, std::string>{"localhost", std::to_string(s.puerto())},
                                     {"127.0.0.1", "0"},
                                     {"127.0.0.1", "puerto"}}) {
        OpcionesLauncher o = opciones(s);
        o.despliegue.SERVER_IP = ip;
        o.despliegue.SERVER_PORT = puerto;
        LauncherAPI api(nullptr, o);
        EXPECT_EQ(api.estado_servidor(), (json{{"en_linea", false}})) << ip << ":" << puerto;
    }
    // Nothing else reached the peer, so a query now is its first.
    LauncherAPI api(nullptr, opciones(s));
    api.estado_servidor();
    EXPECT_EQ(s.consultas('i'), 1);
}

TEST_F(EstadoServidor, NoSaleMasDeUnaConsultaPorSegundo) {
    ServidorJuegoReferencia s;
    RelojManual reloj;
    LauncherAPI api(nullptr, opciones(s, reloj.funcion()));

    // Many callers at once, as an impatient page might make them: one query, one shared answer.
    constexpr int HILOS = 8;
    // Sized before the threads start, so no element moves. Thread h writes slots h*5 to h*5+4
    // (thread 2 has 10 to 14), and no two threads share one.
    std::vector<json> respuestas(HILOS * 5);
    std::vector<std::thread> hilos;
    for (int h = 0; h < HILOS; ++h)
        hilos.emplace_back([&, h] {
            for (int k = 0; k < 5; ++k) respuestas[h * 5 + k] = api.estado_servidor();
        });
    for (auto& t : hilos) t.join();
    // The clock has not moved, so all 40 calls fall in the same instant.
    EXPECT_EQ(s.consultas('i'), 1);
    for (const auto& r : respuestas) {
        EXPECT_EQ(r["en_linea"], true);
        EXPECT_EQ(r["jugadores"], 12);
    }

    // Within the second the answer is the last one, even when the server has changed since.
    s.establecer_datos({.jugadores = 40});
    // One millisecond short of the limit: the old count of 12 must still come back.
    reloj.avanzar(999ms);
    EXPECT_EQ(api.estado_servidor()["jugadores"], 12);
    EXPECT_EQ(s.consultas('i'), 1);

    // A second after the last query, the next one leaves.
    reloj.avanzar(1ms);
    // 999 + 1 = 1000 ms: exactly one second already counts as elapsed.
    EXPECT_EQ(api.estado_servidor()["jugadores"], 40);
    EXPECT_EQ(s.consultas('i'), 2);

    // A silent server is not asked more often either.
    s.callar(true);
    reloj.avanzar(1000ms);
    EXPECT_EQ(api.estado_servidor(), (json{{"en_linea", false}}));
    // The offline answer is shared like a good one, so these ten calls add no query to the third.
    for (int k = 0; k < 10; ++k) EXPECT_EQ(api.estado_servidor(), (json{{"en_linea", false}}));
    EXPECT_EQ(s.consultas('i'), 3);
}

TEST_F(EstadoServidor, QuienLlegaDuranteUnaConsultaEsperaSuRespuesta) {
    // The clock stands still: the second caller can only share, never start a query of its own.
    RelojManual reloj;
    juego::EstadoServidorCompartido compartido(reloj.funcion());
    std::atomic<int> consultas{0};
    std::atomic<bool> soltar{false};
    // Counts itself on entry and then blocks until soltar, which lets the test know when a query
    // is in flight and hold it there.
    const auto consulta_lenta = [&] {
        ++consultas;
        while (!soltar) std::this_thread::sleep_for(1ms);
        juego::EstadoServidor e;
        e.en_linea = true;
        e.informacion.jugadores = 7;
        return e;
    };
    // Each is written by one thread and read after the joins, so neither needs a lock.
    juego::EstadoServidor primera, segunda;
    std::thread a([&] { primera = compartido.obtener(consulta_lenta, 10s); });
    // The second caller must not start before the first one's query is running.
    ASSERT_TRUE(pruebas::esperar_hasta([&] { return consultas == 1; }, 5000));
    // This caller may arrive during the query or just after it ends; with the clock still, both
    // ways lead to the same answer and a count of 1.
    std::thread b([&] { segunda = compartido.obtener(consulta_lenta, 10s); });
    soltar = true;
    a.join();
    b.join();
    EXPECT_EQ(consultas, 1);
    EXPECT_EQ(primera, segunda);
    EXPECT_EQ(segunda.informacion.jugadores, 7);

    // A query that throws is an offline answer.
    juego::EstadoServidorCompartido otro;
    // The return type is spelled out because a body that just throws would be deduced as void.
    EXPECT_FALSE(otro.obtener([]() -> juego::EstadoServidor { throw std::runtime_error("x"); }, 1s).en_linea);
}

}  // namespace
}  // namespace zenth
