// Background music against the real mixer on SDL's dummy audio driver, with WAV files the tests
// write. SDL and the mixer are process-wide: every test here opens the device in SetUp and closes
// it in TearDown, so each one starts from a device with no track.
#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <numbers>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "launcher/audio/musica.h"
#include "launcher/api/launcher_api.h"
#include "tests/support/entorno.h"
#include "tests/support/carpeta_temporal.h"
#include "tests/support/consola_capturada.h"

namespace zenth::audio {
namespace {

using pruebas::CarpetaTemporal;
using pruebas::ConsolaCapturada;

// A mono 16-bit PCM WAV: a sine of the given length.
std::string wav(double segundos, int tasa = 22050) {
    // Fractions of a sample are cut off. wav(0.5) gives 0.5 * 22050 = 11025 samples, which become
    // 22050 bytes of data.
    const auto muestras = static_cast<uint32_t>(segundos * tasa);
    std::string datos;
    for (uint32_t i = 0; i < muestras; ++i) {
        // The product up to i is already a double, so dividing by tasa keeps the fraction. A peak
        // of 8000 fits in int16_t with room to spare.
        const auto v = static_cast<int16_t>(8000 * std::sin(2 * std::numbers::pi * 440 * i / tasa));
        // WAV stores samples low byte first. The two halves are split by hand, so the result does
        // not depend on the byte order of the machine.
        datos += static_cast<char>(v & 0xFF);
        datos += static_cast<char>((v >> 8) & 0xFF);
    }
    // Each cast keeps the low 8 bits of the shifted value, giving little-endian fields. The braces
    // build the string from a list of chars, so zero bytes stay in it: u32(16) is always four
    // bytes long.
    auto u32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    auto u16 = [](uint16_t v) { return std::string{char(v), char(v >> 8)}; };
    // The RIFF size counts everything after itself: 4 bytes of "WAVE", 24 of the fmt chunk, 8 of
    // the data chunk's header, then the samples. For wav(0.5) that is 36 + 22050 = 22086. The byte
    // rate is tasa * 2 and the block size 2 because one frame is a single 16-bit sample.
    return "RIFF" + u32(36 + static_cast<uint32_t>(datos.size())) + "WAVEfmt " + u32(16) + u16(1) + u16(1) +
           u32(tasa) + u32(tasa * 2) + u16(2) + u16(16) + "data" + u32(static_cast<uint32_t>(datos.size())) + datos;
}

// A paused track still counts as sonando, so SONANDO and PAUSADA differ only in the last flag.
// Whether music can be heard is sonando && !pausada.
const EstadoMusica SONANDO{true, true, false};
const EstadoMusica PAUSADA{true, true, true};

// Fixture that gives each test a temporary folder as working directory and, unless a derived class
// says otherwise, an open audio device. What it changes is process-wide (environment, working
// directory, device, _musica_activa), so TearDown must put back whatever the next test relies on.
class Musica : public ::testing::Test {
protected:
    void SetUp() override {
        // SDL reads this variable when its audio starts, so it has to be set before the device is
        // opened below.
        pruebas::poner_entorno("SDL_AUDIODRIVER", "dummy", false);
        anterior_ = std::filesystem::current_path();
        // LauncherAPI loads its settings from the working directory: keep it empty.
        std::filesystem::current_path(carpeta_.ruta());
        // This flag is global and outlives the test. Without the reset here and in TearDown, a
        // test that ends muted would change how the next one starts.
        _musica_activa = true;
        // If the device does not open, the fatal assertion skips the test body, but TearDown still
        // runs.
        if (abrir_en_setup_) {
            abrir_dispositivo_audio();
            ASSERT_TRUE(estado_musica().dispositivo_abierto);
        }
    }
    void TearDown() override {
        // The device is closed and the working directory restored before carpeta_ is destroyed
        // with the fixture. An open track or a current directory inside the folder would keep
        // Windows from deleting it.
        cerrar_dispositivo_audio();
        _musica_activa = true;
        std::filesystem::current_path(anterior_);
    }
    std::string base() const { return carpeta_.ruta().string(); }

    // SetUp reads this after every constructor has run, so a derived fixture can clear it in its
    // own constructor.
    bool abrir_en_setup_ = true;
    CarpetaTemporal carpeta_;
    std::filesystem::path anterior_;
};

// What to create under a candidate name: a playable file, a directory with that name, or a text
// file the mixer cannot decode.
enum class Tipo { wav, carpeta, basura };

// One content of the UI folder, with the single console line expected from it and whether a track
// plays afterwards.
struct CasoCandidatos {
    const char* descripcion;
    std::vector<std::pair<const char*, Tipo>> entradas;  // below UI/
    std::string linea;  // a line ending in ": " is a prefix (the error text follows)
    bool suena;
};

// The names are tried as intro.wav, intro-music.wav, intro_music.wav. Where two exist, the one
// that should lose is garbage, so picking it would show up as an error. The first name found is
// final: if intro.wav is a directory or cannot be decoded, playback fails even though a good
// intro-music.wav lies next to it.
TEST_F(Musica, CandidatosEnOrden) {
    // It ends in ": ", which makes the loop below compare it as a prefix. The rest of the line is
    // the error's own text and is not fixed by the test.
    const std::string fallo = "[AUDIO ERROR] No se pudo reproducir el audio: ";
    const std::string ninguno = "[AUDIO ERROR] No se encontró ningún archivo de audio (wav) en la carpeta UI.";
    const CasoCandidatos casos[] = {
        {"intro.wav gana a intro_music.wav", {{"intro.wav", Tipo::wav}, {"intro_music.wav", Tipo::basura}},
         "[AUDIO] ¡Música sonando desde: intro.wav!", true},
        {"solo intro-music.wav", {{"intro-music.wav", Tipo::wav}}, "[AUDIO] ¡Música sonando desde: intro-music.wav!", true},
        {"intro-music.wav gana a intro_music.wav", {{"intro-music.wav", Tipo::wav}, {"intro_music.wav", Tipo::basura}},
         "[AUDIO] ¡Música sonando desde: intro-music.wav!", true},
        {"solo intro_music.wav", {{"intro_music.wav", Tipo::wav}}, "[AUDIO] ¡Música sonando desde: intro_music.wav!", true},
        {"carpeta intro.wav", {{"intro.wav", Tipo::carpeta}, {"intro-music.wav", Tipo::wav}}, fallo, false},
        {"intro.wav ilegible", {{"intro.wav", Tipo::basura}, {"intro-music.wav", Tipo::wav}}, fallo, false},
        {"otros nombres no cuentan", {{"Intro.WAV", Tipo::wav}, {"intro.mp3", Tipo::wav}}, ninguno, false},
        {"sin archivos", {}, ninguno, false},
    };
    const std::string pista = wav(0.5);
    for (const auto& c : casos) {
        SCOPED_TRACE(c.descripcion);
        // Where the file system does not tell the letters' case apart, Intro.WAV is intro.wav.
        if (std::string_view(c.descripcion) == "otros nombres no cuentan" && !pruebas::distingue_mayusculas()) continue;
        // Files left by the previous case would otherwise still be candidates, and an earlier
        // intro.wav would win over the names under test.
        std::filesystem::remove_all(carpeta_ / "UI");
        std::filesystem::create_directories(carpeta_ / "UI");
        for (const auto& [nombre, tipo] : c.entradas) {
            const std::string ruta = std::string("UI/") + nombre;
            if (tipo == Tipo::carpeta) std::filesystem::create_directories(carpeta_ / ruta);
            if (tipo == Tipo::wav) carpeta_.escribir(ruta, pista);
            if (tipo == Tipo::basura) carpeta_.escribir(ruta, "esto no es audio");
        }
        // A new capture per case starts with no lines, so the count below covers this playback
        // alone. The lines are copied into lineas before the device is closed and reopened.
        ConsolaCapturada consola;
        reproducir_musica_nativa(base());
        const auto lineas = consola.lineas();
        ASSERT_EQ(lineas.size(), 1u);
        if (c.linea.ends_with(": ")) {
            EXPECT_TRUE(lineas[0].starts_with(c.linea)) << lineas[0];
            EXPECT_GT(lineas[0].size(), c.linea.size()) << "the error text is missing";
        } else {
            EXPECT_EQ(lineas[0], c.linea);
        }
        EXPECT_EQ(estado_musica().sonando, c.suena);
        // Closing lets go of the track's file, which Windows would not let the next case remove.
        cerrar_dispositivo_audio();
        // The reopened device has no track, so a case that expects silence cannot be misled by the
        // music of the case before it.
        abrir_dispositivo_audio();
    }
}

// A missing UI folder is reported with the same line as an empty one, and the call returns
// normally.
TEST_F(Musica, SinCarpetaUI) {
    ConsolaCapturada consola;
    reproducir_musica_nativa(base());
    EXPECT_EQ(consola.lineas(), std::vector<std::string>{
                                    "[AUDIO ERROR] No se encontró ningún archivo de audio (wav) en la carpeta UI."});
}

TEST_F(Musica, RutaAbsolutaDesdeUnaBaseRelativa) {
    carpeta_.escribir("UI/intro_music.wav", wav(0.1));
    // The result must be absolute although the base is relative, so that it stays valid if the
    // working directory changes later.
    const auto ruta = buscar_pista(".");  // the working directory is the temp folder
    ASSERT_TRUE(ruta.has_value());
    // With "/" between the parts on every system: SDL takes no other separator.
    EXPECT_EQ(*ruta, (carpeta_.ruta() / "UI" / "intro_music.wav").generic_string());
    // A base folder that does not exist gives no track instead of an exception.
    EXPECT_EQ(buscar_pista((carpeta_ / "nada").string()), std::nullopt);
}

TEST_F(Musica, PistaDelLauncherSuena) {
    // The track shipped in UI/ is a WAV the mixer takes.
    ConsolaCapturada consola;
    // The base is the source tree, not the temporary folder, so this test depends on UI/intro.wav
    // being there and decodable.
    reproducir_musica_nativa(ZENTH_SOURCE_DIR);
    EXPECT_EQ(consola.lineas(), std::vector<std::string>{"[AUDIO] ¡Música sonando desde: intro.wav!"});
    EXPECT_EQ(estado_musica(), SONANDO);
}

// An operation and the mixer state that must hold right after it.
struct Paso {
    const char* descripcion;
    std::function<void()> operacion;
    EstadoMusica estado;
};

// The steps share one device and build on each other, so their order matters. Pausing or resuming
// twice changes nothing the second time, and resuming after a stop does not bring the track back:
// only reproducir_musica_nativa does.
TEST_F(Musica, EstadoDelMezcladorTrasCadaOperacion) {
    carpeta_.escribir("UI/intro.wav", wav(0.5));
    const EstadoMusica DETENIDA{true, false, false};
    const Paso pasos[] = {
        {"reproducir", [&] { reproducir_musica_nativa(base()); }, SONANDO},
        {"pausar", pausar_musica_nativa, PAUSADA},
        {"pausar otra vez", pausar_musica_nativa, PAUSADA},
        {"reanudar", reanudar_musica_nativa, SONANDO},
        {"reanudar otra vez", reanudar_musica_nativa, SONANDO},
        {"detener", detener_musica_nativa, DETENIDA},
        {"reanudar tras detener", reanudar_musica_nativa, DETENIDA},
        {"reproducir de nuevo", [&] { reproducir_musica_nativa(base()); }, SONANDO},
    };
    for (const auto& p : pasos) {
        p.operacion();
        EXPECT_EQ(estado_musica(), p.estado) << p.descripcion;
    }
}

TEST_F(Musica, LaPistaSeRepiteSinFin) {
    // 20 ms of audio: after many times its length it still plays.
    carpeta_.escribir("UI/intro.wav", wav(0.02));
    reproducir_musica_nativa(base());
    // 400 ms is 20 times the length of the track, so a track played once would have ended long
    // before the check.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(estado_musica(), SONANDO);
}

// A step and the three things that must agree after it: what the mixer does, the global
// _musica_activa, and the mute flag kept in the LauncherAPI object.
struct PasoToggle {
    const char* descripcion;
    std::function<void(LauncherAPI&)> operacion;
    bool suena;  // playing and not paused
    bool activa;
    bool silenciada;
};

// A toggle goes by _musica_activa: when true it pauses and records a mute, when false it resumes
// and clears the mute. The page's pause and resume and the launch and end of a game move the mixer
// without touching either flag, and do nothing while muted. A pause by the page therefore leaves
// activa true, and the next toggle mutes rather than resumes.
TEST_F(Musica, TogglePausaYReanudacionSegunLasBanderas) {
    carpeta_.escribir("UI/intro.wav", wav(0.5));
    // The extra parentheses around the json are needed: the preprocessor would otherwise split the
    // macro's arguments at the commas inside the braces.
    auto toggle = [](LauncherAPI& api) { EXPECT_EQ(api.toggle_musica(), (json{{"success", true}})); };
    auto pausar_fondo = [](LauncherAPI& api) { api.pausar_musica_fondo(); };
    auto reanudar_fondo = [](LauncherAPI& api) { api.reanudar_musica_fondo(); };
    // Launch and end call the same music functions with the object's own mute flag, so no game has
    // to be started.
    auto lanzamiento = [](LauncherAPI& api) { pausar_musica_por_juego(api.musica_silenciada_manualmente); };
    // The returned bool tells whether the music was resumed: true after an unmuted launch, false
    // when the player had muted it.
    auto fin_de_juego = [](bool reanuda) {
        return [reanuda](LauncherAPI& api) {
            EXPECT_EQ(reanudar_musica_tras_juego(api.musica_silenciada_manualmente), reanuda);
        };
    };
    const PasoToggle pasos[] = {
        {"arranque", [&](LauncherAPI&) { reproducir_musica_nativa(base()); }, true, true, false},
        {"silenciar", toggle, false, false, true},
        {"reanudación de la página silenciada", reanudar_fondo, false, false, true},
        // Only a direct native call plays while muted; the page's pause must leave it so.
        {"reanudación nativa", [](LauncherAPI&) { reanudar_musica_nativa(); }, true, false, true},
        {"pausa de la página silenciada", pausar_fondo, true, false, true},
        {"silencio de nuevo", [](LauncherAPI&) { pausar_musica_nativa(); }, false, false, true},
        {"quitar silencio", toggle, true, true, false},
        {"pausa de la página", pausar_fondo, false, true, false},
        {"reanudación de la página", reanudar_fondo, true, true, false},
        // Not muted: the launch pauses, the page may resume during the game, the end resumes.
        {"lanzamiento", lanzamiento, false, true, false},
        {"reanudación de la página en juego", reanudar_fondo, true, true, false},
        {"lanzamiento de nuevo", lanzamiento, false, true, false},
        {"fin del juego", fin_de_juego(true), true, true, false},
        // Forced close: paused with _musica_activa true; the first toggle records a mute.
        {"lanzamiento y cierre forzado", lanzamiento, false, true, false},
        {"primer toggle tras cierre forzado", toggle, false, false, true},
        {"segundo toggle", toggle, true, true, false},
        // Muted before the game: the launch and the end leave it alone.
        {"silenciar antes del juego", toggle, false, false, true},
        {"lanzamiento silenciado", lanzamiento, false, false, true},
        {"fin del juego silenciado", fin_de_juego(false), false, false, true},
        {"quitar silencio tras el juego", toggle, true, true, false},
    };
    // One object serves all the steps, because its mute flag has to carry over from each step to
    // the next.
    LauncherAPI api;
    for (const auto& p : pasos) {
        SCOPED_TRACE(p.descripcion);
        p.operacion(api);
        const auto e = estado_musica();
        // Compared as one value, since a paused track keeps sonando true.
        EXPECT_EQ(e.sonando && !e.pausada, p.suena);
        EXPECT_TRUE(e.sonando);  // nothing here halts the track
        EXPECT_EQ(_musica_activa.load(), p.activa);
        EXPECT_EQ(api.musica_silenciada_manualmente.load(), p.silenciada);
    }
}

// Each toggle reads a flag, writes two and moves the mixer. If two of them interleaved, both could
// act on the same old value, or the flags could end up disagreeing with the mixer.
TEST_F(Musica, TogglesSimultaneosSeAplicanUnoTrasOtro) {
    carpeta_.escribir("UI/intro.wav", wav(0.5));
    reproducir_musica_nativa(base());
    LauncherAPI api;
    // Both threads add to this counter, so it has to be atomic.
    std::atomic<int> fallos{0};
    auto hilo = [&] {
        for (int i = 0; i < 3000; ++i) {
            if (api.toggle_musica() != json{{"success", true}}) ++fallos;
        }
    };
    std::thread a(hilo), b(hilo);
    // Both joins come before the checks, so the final state is read only once no toggle is
    // running.
    a.join();
    b.join();
    EXPECT_EQ(fallos, 0);
    // 6000 toggles, each one whole: back where it started.
    EXPECT_TRUE(_musica_activa.load());
    EXPECT_FALSE(api.musica_silenciada_manualmente.load());
    EXPECT_EQ(estado_musica(), SONANDO);
}

// Same fixture without an open device, for the paths where audio is not available.
class MusicaSinDispositivo : public Musica {
protected:
    MusicaSinDispositivo() { abrir_en_setup_ = false; }
};

TEST_F(MusicaSinDispositivo, ElDispositivoNoAbre) {
    const char* antes = std::getenv("SDL_AUDIODRIVER");
    // The text is copied because the pointer from getenv may stop being valid once the variable is
    // changed.
    const std::string conductor = antes ? antes : "";
    pruebas::poner_entorno("SDL_AUDIODRIVER", "conductor_que_no_existe", true);
    ConsolaCapturada consola;
    abrir_dispositivo_audio();
    // Restored before any assertion: a failed ASSERT leaves the test at once, and a driver name
    // that does not exist would then stay set for the tests that follow.
    pruebas::poner_entorno("SDL_AUDIODRIVER", conductor, true);

    const auto lineas = consola.lineas();
    ASSERT_EQ(lineas.size(), 1u);
    const std::string prefijo = "[AUDIO ERROR] No se pudo inicializar el mezclador: ";
    EXPECT_TRUE(lineas[0].starts_with(prefijo)) << lineas[0];
    // Strictly longer than the prefix, so the reason for the failure must be there too.
    EXPECT_GT(lineas[0].size(), prefijo.size());
    EXPECT_FALSE(estado_musica().dispositivo_abierto);
}

// Without a device only the attempt to play reports an error. The other operations do nothing, yet
// a toggle still changes both flags, so the player's choice is recorded even when there is no
// sound.
TEST_F(MusicaSinDispositivo, TodoSigueSinFallar) {
    carpeta_.escribir("UI/intro.wav", wav(0.5));
    ConsolaCapturada consola;
    reproducir_musica_nativa(base());
    const auto lineas = consola.lineas();
    ASSERT_EQ(lineas.size(), 1u);
    EXPECT_TRUE(lineas[0].starts_with("[AUDIO ERROR] No se pudo reproducir el audio: ")) << lineas[0];

    pausar_musica_nativa();
    reanudar_musica_nativa();
    detener_musica_nativa();
    EXPECT_EQ(estado_musica(), EstadoMusica{});

    LauncherAPI api;
    EXPECT_EQ(api.toggle_musica(), (json{{"success", true}}));
    EXPECT_FALSE(_musica_activa.load());
    EXPECT_TRUE(api.musica_silenciada_manualmente.load());
    EXPECT_EQ(api.toggle_musica(), (json{{"success", true}}));
    EXPECT_TRUE(_musica_activa.load());
    EXPECT_FALSE(api.musica_silenciada_manualmente.load());
    api.pausar_musica_fondo();
    api.reanudar_musica_fondo();
    // The capture has been running since before the first call, so the one line is still the
    // playback error.
    EXPECT_EQ(consola.lineas().size(), 1u);  // pause, resume and halt print nothing
}

// Opening twice is harmless, while closing drops the track. After reopening, the music has to be
// started again explicitly.
TEST_F(Musica, ElDispositivoSeAbreUnaVezYSePuedeReabrir) {
    carpeta_.escribir("UI/intro.wav", wav(0.5));
    reproducir_musica_nativa(base());
    abrir_dispositivo_audio();  // already open: the track goes on
    EXPECT_EQ(estado_musica(), SONANDO);
    cerrar_dispositivo_audio();
    EXPECT_EQ(estado_musica(), EstadoMusica{});
    abrir_dispositivo_audio();
    reproducir_musica_nativa(base());
    EXPECT_EQ(estado_musica(), SONANDO);
}

}  // namespace
}  // namespace zenth::audio
