#include "launcher/audio/musica.h"

#include <mutex>
#include <system_error>

#include <SDL.h>
#include <SDL_mixer.h>

#include "launcher/consola.h"
#include "launcher/base/texto.h"

namespace zenth::audio {

std::atomic<bool> _musica_activa{true};

namespace {

// Everything below is touched only with this lock held: the mixer's calls are short, and taking
// them one at a time keeps SDL_mixer's music state consistent whichever thread calls.
std::mutex& mutex_mezclador() {
    static std::mutex m;
    return m;
}
bool dispositivo_abierto = false;
Mix_Music* pista = nullptr;

// The buffer size is the one SDL_mixer's documentation gives as a reasonable default; the rest
// are the library's MIX_DEFAULT_* values.
constexpr int TAMANO_BLOQUE = 2048;

void liberar_pista() {
    if (pista == nullptr) return;
    Mix_HaltMusic();
    Mix_FreeMusic(pista);
    pista = nullptr;
}

}  // namespace

void abrir_dispositivo_audio() {
    try {
        std::lock_guard lock(mutex_mezclador());
        if (dispositivo_abierto) return;
        // SDL would otherwise swallow SIGINT and SIGTERM, and the launcher could only be killed.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            imprimir(std::string("[AUDIO ERROR] No se pudo inicializar el mezclador: ") + SDL_GetError());
            return;
        }
        if (Mix_OpenAudio(MIX_DEFAULT_FREQUENCY, MIX_DEFAULT_FORMAT, MIX_DEFAULT_CHANNELS, TAMANO_BLOQUE) != 0) {
            imprimir(std::string("[AUDIO ERROR] No se pudo inicializar el mezclador: ") + Mix_GetError());
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return;
        }
        dispositivo_abierto = true;
    } catch (...) {
        // Music never stops start-up.
    }
}

std::optional<std::string> buscar_pista(const std::string& base_dir) {
    const auto carpeta = ruta_utf8(base_dir) / "UI";
    for (const char* nombre : CANDIDATOS_MUSICA) {
        const auto candidato = carpeta / nombre;
        std::error_code ec;
        // Anything under that name counts, a folder too: it then fails to load, and the later
        // candidates are not tried.
        if (!std::filesystem::exists(candidato, ec)) continue;
        std::string ruta = texto_de_ruta(std::filesystem::absolute(candidato, ec).lexically_normal());
        if (ec) ruta = texto_de_ruta(candidato);
        // SDL takes "/" everywhere. Where "\" is no separator (POSIX) it is part of a name and stays.
        if (std::filesystem::path::preferred_separator == '\\') {
            for (char& c : ruta) {
                if (c == '\\') c = '/';
            }
        }
        return ruta;
    }
    return std::nullopt;
}

void reproducir_musica_nativa(const std::string& base_dir) {
    try {
        const auto ruta = buscar_pista(base_dir);
        if (!ruta) {
            imprimir("[AUDIO ERROR] No se encontró ningún archivo de audio (wav) en la carpeta UI.");
            return;
        }
        std::lock_guard lock(mutex_mezclador());
        liberar_pista();
        // Without an open device SDL_mixer refuses the load with its own error text, which is what
        // the failure line should say.
        pista = Mix_LoadMUS(ruta->c_str());
        if (pista == nullptr || Mix_PlayMusic(pista, -1) != 0) {
            imprimir(std::string("[AUDIO ERROR] No se pudo reproducir el audio: ") + Mix_GetError());
            liberar_pista();
            return;
        }
        imprimir("[AUDIO] ¡Música sonando desde: " + texto_de_ruta(ruta_utf8(*ruta).filename()) + "!");
    } catch (const std::exception& e) {
        imprimir(std::string("[AUDIO ERROR] No se pudo reproducir el audio: ") + e.what());
    } catch (...) {
    }
}

void pausar_musica_nativa() {
    try {
        std::lock_guard lock(mutex_mezclador());
        if (dispositivo_abierto) Mix_PauseMusic();
    } catch (...) {
    }
}

void reanudar_musica_nativa() {
    try {
        std::lock_guard lock(mutex_mezclador());
        if (dispositivo_abierto) Mix_ResumeMusic();
    } catch (...) {
    }
}

void detener_musica_nativa() {
    try {
        std::lock_guard lock(mutex_mezclador());
        if (dispositivo_abierto) Mix_HaltMusic();
    } catch (...) {
    }
}

void pausar_musica_por_juego(bool musica_silenciada_manualmente) {
    if (!musica_silenciada_manualmente) pausar_musica_nativa();
}

bool reanudar_musica_tras_juego(bool musica_silenciada_manualmente) {
    if (musica_silenciada_manualmente) return false;
    _musica_activa = true;
    reanudar_musica_nativa();
    return true;
}

EstadoMusica estado_musica() {
    std::lock_guard lock(mutex_mezclador());
    if (!dispositivo_abierto) return {};
    return {true, Mix_PlayingMusic() != 0, Mix_PausedMusic() != 0};
}

void cerrar_dispositivo_audio() {
    try {
        std::lock_guard lock(mutex_mezclador());
        if (!dispositivo_abierto) return;
        liberar_pista();
        Mix_CloseAudio();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        dispositivo_abierto = false;
    } catch (...) {
    }
}

}  // namespace zenth::audio
