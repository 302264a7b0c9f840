#pragma once

#include <string_view>

namespace zenth::plataforma::posix {

// Writes every byte to fd, going on after short writes and EINTR. On failure returns false with
// errno left as the failing write set it, so the caller can report it.
bool escribir_completo(int fd, std::string_view bytes);

}  // namespace zenth::plataforma::posix
