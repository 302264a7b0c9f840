// The system's ANSI code page, the encoding of files that older Windows programs wrote ("config.json",
// "error_log.txt"). On Windows it is the active code page; on POSIX it is Windows-1252, the page such
// files come from in practice.
#pragma once

#include <string>
#include <string_view>

namespace zenth::plataforma {

// ANSI bytes to UTF-8 text. Every byte decodes to something.
std::string decodificar_ansi(std::string_view bytes);

// UTF-8 text to ANSI bytes; a character the code page lacks, and every byte of invalid UTF-8,
// becomes '?'.
std::string codificar_ansi(std::string_view texto_utf8);

}  // namespace zenth::plataforma
