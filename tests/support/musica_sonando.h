// The intro track playing on SDL's dummy driver, as at start-up; the device is closed again at the
// end. For the tests that check what a launch or a monitor does to the music.
#pragma once

#include <cstdlib>

#include <gtest/gtest.h>

#include "launcher/audio/musica.h"
#include "tests/support/entorno.h"

namespace zenth::pruebas {

struct MusicaSonando {
    MusicaSonando() {
        poner_entorno("SDL_AUDIODRIVER", "dummy", false);
        audio::abrir_dispositivo_audio();
        audio::reproducir_musica_nativa(ZENTH_SOURCE_DIR);
        EXPECT_EQ(audio::estado_musica(), (audio::EstadoMusica{true, true, false}));
    }
    ~MusicaSonando() { audio::cerrar_dispositivo_audio(); }
    MusicaSonando(const MusicaSonando&) = delete;
    MusicaSonando& operator=(const MusicaSonando&) = delete;
    static bool pausada() { return audio::estado_musica().pausada; }
};

}  // namespace zenth::pruebas
