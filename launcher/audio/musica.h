// Background music: one looping track on SDL2_mixer's music stream.
//
// Every function here may be called from any thread; calls into the mixer are serialised, and
// none of them ever fails outward.
#pragma once

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>

namespace zenth::audio {

// True while the music is meant to be heard (not muted by the player).
extern std::atomic<bool> _musica_activa;

// Candidate tracks in the "UI" folder, in the order they are tried.
inline constexpr const char* CANDIDATOS_MUSICA[] = {"intro.wav", "intro-music.wav", "intro_music.wav"};

// Opens the audio device once with the library's defaults, before start-up. Prints the failure
// line when it cannot. A second call while it is open does nothing.
void abrir_dispositivo_audio();

// Starts the first candidate track found in base_dir/UI, looping without end.
void reproducir_musica_nativa(const std::string& base_dir);
void pausar_musica_nativa();
void reanudar_musica_nativa();
void detener_musica_nativa();

// --- entry points for the game's hooks ------------------------------------------------------
// The launch: pauses the music unless the player muted it by hand. No flag changes.
void pausar_musica_por_juego(bool musica_silenciada_manualmente);
// The end of the game, found by the monitor: unless the player muted it by hand, marks the music
// as meant to be heard and resumes it. Returns whether it did (the monitor prints its line then).
bool reanudar_musica_tras_juego(bool musica_silenciada_manualmente);

// --- inspection and shutdown --------------------------------------------------------------
// The first candidate path that exists below base_dir/UI, made absolute, with the system's
// separator written "/" (so "C:\x\UI\intro.wav" becomes "C:/x/UI/intro.wav"); nullopt when none.
std::optional<std::string> buscar_pista(const std::string& base_dir);

// What the mixer reports about its music stream. A paused track still counts as sonando.
struct EstadoMusica {
    bool dispositivo_abierto = false;
    bool sonando = false;  // Mix_PlayingMusic
    bool pausada = false;  // Mix_PausedMusic
    bool operator==(const EstadoMusica&) const = default;
};
EstadoMusica estado_musica();

// Halts and frees the track and closes the device, so that it can be opened again.
void cerrar_dispositivo_audio();

}  // namespace zenth::audio
