// The support log: every console line also goes, with its time, to "logs/launcher.log" in the
// launcher's folder, because a windowed program's standard output goes nowhere on Windows and a
// player who asks for help needs something to send.
//
// The log never slows or breaks what prints: a line is appended in one short write under the
// console's own lock, and any failure to create, write or rotate the file switches the log off for
// the rest of the run without a word. So does anything but a plain folder and a plain file under
// the log's names (a link, a FIFO): the log writes nowhere else and never waits on a reader. Texts registered as secret (the launcher key,
// the device identifier) are masked before a line reaches the file.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace zenth {

namespace plataforma {
class ArchivoRegistro;
class CarpetaRegistro;
}  // namespace plataforma

inline constexpr const char* CARPETA_REGISTROS = "logs";
inline constexpr const char* ARCHIVO_REGISTRO = "launcher.log";
inline constexpr const char* ARCHIVO_REGISTRO_ANTERIOR = "launcher.1.log";
// Past this size the file becomes ARCHIVO_REGISTRO_ANTERIOR (replacing the one before) and a new
// one starts, so the two together never hold more than twice this.
inline constexpr std::uintmax_t LIMITE_REGISTRO = 1024 * 1024;
// What a masked secret becomes in the file.
inline constexpr const char* TEXTO_OCULTO = "[oculto]";
// Shorter texts are not taken as secrets: masking them would garble ordinary words.
inline constexpr std::size_t LARGO_MINIMO_SECRETO = 8;

// One log file in one folder. Safe from any thread.
class RegistroSoporte {
public:
    using Reloj = std::function<std::chrono::system_clock::time_point()>;

    explicit RegistroSoporte(std::filesystem::path carpeta, std::uintmax_t limite = LIMITE_REGISTRO, Reloj reloj = {});
    ~RegistroSoporte();
    RegistroSoporte(const RegistroSoporte&) = delete;
    RegistroSoporte& operator=(const RegistroSoporte&) = delete;

    // Appends "<UTC time> <line>" and a line feed; line breaks inside the line become spaces and a
    // line longer than the limit's quarter is cut. The folder and the file are made on the first
    // line. Never throws.
    void anotar(std::string_view linea);

    // From now on the text never reaches the file; each occurrence becomes TEXTO_OCULTO.
    void ocultar(std::string secreto);

    const std::filesystem::path& carpeta() const { return carpeta_; }
    // False once a failure has switched the log off.
    bool activo() const;

private:
    bool abrir();
    bool rotar();

    const std::filesystem::path carpeta_;
    const std::uintmax_t limite_;
    const Reloj reloj_;
    mutable std::mutex mutex_;
    std::unique_ptr<plataforma::CarpetaRegistro> carpeta_abierta_;
    std::unique_ptr<plataforma::ArchivoRegistro> archivo_;
    std::uintmax_t tamano_ = 0;
    bool apagado_ = false;
    std::vector<std::string> secretos_;
};

// "2026-03-01T18:04:05.123Z": the time stamp of each entry.
std::string marca_tiempo_utc(std::chrono::system_clock::time_point t);

// --- the launcher's one log --------------------------------------------------------------------
// Start-up points it at BASE_DIR/logs before its first console line; an empty path turns it off.
// Secrets registered before or after stay masked.
void activar_registro_soporte(const std::filesystem::path& carpeta);
void ocultar_en_registro_soporte(std::string secreto);
// The folder in use; empty while the log is off.
std::filesystem::path carpeta_registro_soporte();
// One console line into the log; nothing while it is off. consola.cpp's imprimir calls it.
void anotar_en_registro_soporte(std::string_view linea);

}  // namespace zenth
