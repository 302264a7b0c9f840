#include "launcher/audio/musica.h"
#include "launcher/api/launcher_api.h"

namespace zenth {

json LauncherAPI::toggle_musica() {
    try {
        // Reading the flag and writing both must be one step, or two toggles at once could both
        // see "playing" and leave the flags contradicting each other.
        std::lock_guard lock(mutex_toggle_);
        if (audio::_musica_activa) {
            audio::pausar_musica_nativa();
            audio::_musica_activa = false;
            musica_silenciada_manualmente = true;
        } else {
            audio::reanudar_musica_nativa();
            audio::_musica_activa = true;
            musica_silenciada_manualmente = false;
        }
        return {{"success", true}};
    } catch (const std::exception& e) {
        return {{"success", false}, {"message", e.what()}};
    }
}

void LauncherAPI::pausar_musica_fondo() {
    if (!musica_silenciada_manualmente) audio::pausar_musica_nativa();
}

void LauncherAPI::reanudar_musica_fondo() {
    if (!musica_silenciada_manualmente && audio::_musica_activa) audio::reanudar_musica_nativa();
}

}  // namespace zenth
