// Windows-1252, the code page in which older Windows programs and SA-MP game servers write their
// texts. The same table on every system, unlike the platform's ANSI code page.
#pragma once

#include <string>
#include <string_view>

namespace zenth {

// Windows-1252 bytes to UTF-8. Every byte decodes to something: the five bytes the page leaves
// undefined become the C1 control of the same value, as Windows itself decodes them.
std::string decodificar_windows_1252(std::string_view bytes);

// UTF-8 to Windows-1252; a character the page lacks, and every byte of invalid UTF-8, becomes '?'.
std::string codificar_windows_1252(std::string_view texto_utf8);

}  // namespace zenth
