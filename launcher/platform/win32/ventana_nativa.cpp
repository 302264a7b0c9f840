// The main window on Windows is not there yet: creating it fails with a readable reason, which
// start-up reports before ending. Everything else of the launcher (the local server, the music,
// the LauncherAPI object) runs as it will with the window.
#include "launcher/platform/ventana_nativa.h"

#include <stdexcept>

namespace zenth::plataforma {

struct VentanaNativa::Impl {};

VentanaNativa::VentanaNativa(OpcionesVentana) {
    throw std::runtime_error("esta versión para Windows aún no incluye la ventana WebView2");
}

VentanaNativa::~VentanaNativa() = default;

// WebView2's own channel from the page: one per view, so the channel's name plays no part.
std::string VentanaNativa::expresion_envio(const std::string&) { return "window.chrome.webview.postMessage"; }

void VentanaNativa::evaluar_script(const std::string&, AlTerminar al_terminar) {
    if (al_terminar) al_terminar(std::string("La ventana ya no existe"));
}

void VentanaNativa::evaluar_con_resultado(const std::string&, AlEvaluar al_evaluar) {
    if (al_evaluar) al_evaluar(std::nullopt, std::string("La ventana ya no existe"));
}

void VentanaNativa::ejecutar_bucle() {}

void VentanaNativa::cerrar() {}

VentanaNativa::Estado VentanaNativa::estado() const { return {}; }

}  // namespace zenth::plataforma
