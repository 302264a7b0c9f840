#include "launcher/platform/codigo_ansi.h"

#include "launcher/base/windows_1252.h"

namespace zenth::plataforma {

// Files from Windows programs that reach a POSIX system come, in practice, from Windows-1252
// machines.
std::string decodificar_ansi(std::string_view bytes) { return decodificar_windows_1252(bytes); }

std::string codificar_ansi(std::string_view texto) { return codificar_windows_1252(texto); }

}  // namespace zenth::plataforma
