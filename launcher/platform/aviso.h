// A blocking message for the player when the launcher cannot go on (there is no window of its
// own to show it in).
#pragma once

#include <string>

namespace zenth::plataforma {

// Shows an error box with the text and waits until the player closes it. Does nothing when the
// system cannot show one (no display).
void mostrar_aviso_error(const std::string& titulo, const std::string& texto);

}  // namespace zenth::plataforma
