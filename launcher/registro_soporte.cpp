#include "launcher/registro_soporte.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "launcher/platform/archivo_registro.h"
#include "launcher/platform/informe_fallo.h"

namespace zenth {
namespace fs = std::filesystem;

std::string marca_tiempo_utc(std::chrono::system_clock::time_point t) {
    using namespace std::chrono;
    const auto dias = floor<days>(t);
    const year_month_day fecha{dias};
    const hh_mm_ss hora{floor<milliseconds>(t - dias)};
    char texto[40];
    std::snprintf(texto, sizeof texto, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(fecha.year()),
                  static_cast<unsigned>(fecha.month()), static_cast<unsigned>(fecha.day()),
                  static_cast<int>(hora.hours().count()), static_cast<int>(hora.minutes().count()),
                  static_cast<int>(hora.seconds().count()), static_cast<int>(hora.subseconds().count()));
    return texto;
}

RegistroSoporte::RegistroSoporte(fs::path carpeta, std::uintmax_t limite, Reloj reloj)
    : carpeta_(std::move(carpeta)),
      limite_(limite),
      reloj_(reloj ? std::move(reloj) : Reloj([] { return std::chrono::system_clock::now(); })) {}

RegistroSoporte::~RegistroSoporte() = default;

bool RegistroSoporte::activo() const {
    std::lock_guard lock(mutex_);
    return !apagado_;
}

void RegistroSoporte::ocultar(std::string secreto) {
    if (secreto.size() < LARGO_MINIMO_SECRETO) return;
    std::lock_guard lock(mutex_);
    for (const auto& s : secretos_)
        if (s == secreto) return;
    secretos_.push_back(std::move(secreto));
}

bool RegistroSoporte::abrir() {
    carpeta_abierta_ = plataforma::CarpetaRegistro::abrir(carpeta_);
    if (!carpeta_abierta_) return false;
    archivo_ = carpeta_abierta_->abrir_archivo(ARCHIVO_REGISTRO, false);
    if (!archivo_) return false;
    tamano_ = archivo_->tamano();
    return true;
}

bool RegistroSoporte::rotar() {
    archivo_.reset();
    // Names within the folder held open: what they are is the folder's, never a link's target.
    if (carpeta_abierta_->renombrar(ARCHIVO_REGISTRO, ARCHIVO_REGISTRO_ANTERIOR)) {
        archivo_ = carpeta_abierta_->abrir_archivo(ARCHIVO_REGISTRO, false);
    } else {
        // The old lines cannot be kept aside: start over rather than grow past the limit.
        archivo_ = carpeta_abierta_->abrir_archivo(ARCHIVO_REGISTRO, true);
    }
    tamano_ = 0;
    return archivo_ != nullptr;
}

void RegistroSoporte::anotar(std::string_view linea) {
    try {
        std::lock_guard lock(mutex_);
        if (apagado_) return;
        std::string texto(linea);
        for (const auto& secreto : secretos_) {
            for (auto pos = texto.find(secreto); pos != std::string::npos;
                 pos = texto.find(secreto, pos + std::char_traits<char>::length(TEXTO_OCULTO)))
                texto.replace(pos, secreto.size(), TEXTO_OCULTO);
        }
        if (const auto maximo = static_cast<std::size_t>(limite_ / 4); texto.size() > maximo) {
            // Cut before a whole character, never inside one.
            auto corte = maximo;
            while (corte > 0 && (static_cast<unsigned char>(texto[corte]) & 0xC0) == 0x80) --corte;
            texto.resize(corte);
        }
        for (auto& c : texto)
            if (c == '\n' || c == '\r') c = ' ';
        const std::string entrada = marca_tiempo_utc(reloj_()) + " " + texto + "\n";

        if (!archivo_ && !abrir()) {
            archivo_.reset();
            carpeta_abierta_.reset();
            apagado_ = true;
            return;
        }
        if (tamano_ > 0 && tamano_ + entrada.size() > limite_ && !rotar()) {
            apagado_ = true;
            return;
        }
        if (!archivo_->escribir(entrada)) {
            archivo_.reset();
            carpeta_abierta_.reset();
            apagado_ = true;
            return;
        }
        tamano_ += entrada.size();
    } catch (...) {
        // Out of memory or a stream that throws: the log is a helper and never the cause of a failure.
    }
}

// --- the launcher's one log --------------------------------------------------------------------

namespace {

struct Global {
    std::mutex mutex;
    std::shared_ptr<RegistroSoporte> registro;
    std::vector<std::string> secretos;
};

Global& global() {
    static Global g;
    return g;
}

}  // namespace

void activar_registro_soporte(const fs::path& carpeta) {
    auto& g = global();
    auto nuevo = carpeta.empty() ? nullptr : std::make_shared<RegistroSoporte>(carpeta);
    std::lock_guard lock(g.mutex);
    if (nuevo)
        for (const auto& s : g.secretos) nuevo->ocultar(s);
    g.registro = std::move(nuevo);
}

void ocultar_en_registro_soporte(std::string secreto) {
    if (secreto.size() < LARGO_MINIMO_SECRETO) return;
    // The same rule for a crash report as for the log.
    plataforma::ocultar_en_informe_fallo(secreto);
    auto& g = global();
    std::lock_guard lock(g.mutex);
    if (g.registro) g.registro->ocultar(secreto);
    for (const auto& s : g.secretos)
        if (s == secreto) return;
    g.secretos.push_back(std::move(secreto));
}

fs::path carpeta_registro_soporte() {
    auto& g = global();
    std::lock_guard lock(g.mutex);
    return g.registro ? g.registro->carpeta() : fs::path();
}

void anotar_en_registro_soporte(std::string_view linea) {
    std::shared_ptr<RegistroSoporte> registro;
    {
        auto& g = global();
        std::lock_guard lock(g.mutex);
        registro = g.registro;
    }
    if (registro) registro->anotar(linea);
}

}  // namespace zenth
