// Background music: one looping track on SDL2_mixer's music stream.
//
// Every function here may be called from any thread; calls into the mixer are serialised, and
// none of them ever fails outward.
#pragma once

#include <atomic>
#include <string>

namespace zenth::audio {

// True while the music is meant to be heard (not muted by the player).
extern std::atomic<bool> _musica_activa;

// Opens the audio device once with the library's defaults, before start-up. Prints the failure
// line when it cannot.
void abrir_dispositivo_audio();

void reproducir_musica_nativa(const std::string& base_dir);
void pausar_musica_nativa();
void reanudar_musica_nativa();
void detener_musica_nativa();

}  // namespace zenth::audio
