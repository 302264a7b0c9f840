#include "launcher/audio/musica.h"

namespace zenth::audio {

std::atomic<bool> _musica_activa{true};

// Not built yet: the music subsystem replaces these.
void abrir_dispositivo_audio() {}
void reproducir_musica_nativa(const std::string&) {}
void pausar_musica_nativa() {}
void reanudar_musica_nativa() {}
void detener_musica_nativa() {}

}  // namespace zenth::audio
