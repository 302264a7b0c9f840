// Links that a walk over the game folder must not follow.
#pragma once

#include <filesystem>

namespace zenth::plataforma {

// True when the listed entry is a link in its own right rather than the thing it points at: a
// symbolic link on any system, and on Windows also a junction or any other name-surrogate reparse
// point. Never throws; an entry whose kind cannot be read is not a link.
bool es_enlace(const std::filesystem::directory_entry& entrada) noexcept;

}  // namespace zenth::plataforma
