// How the system writes folder paths. The game folder is stored the way the system names it, so
// that the rest of the launcher can open it.
#pragma once

namespace zenth::plataforma {

enum class EstiloRuta {
    windows,  // "\" and "/" both separate, written "\"; drive letters ("C:")
    posix,    // only "/" separates; "\" is an ordinary character
};

EstiloRuta estilo_ruta_nativo();

}  // namespace zenth::plataforma
