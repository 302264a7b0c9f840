// What every Win32 source of the platform layer needs: the launcher's UTF-8 text as the UTF-16
// that the wide ("W") system calls take, and the system's error texts.
#pragma once

#include <string>
#include <string_view>

namespace zenth::plataforma::win32 {

// UTF-8 to UTF-16; an invalid byte becomes U+FFFD.
std::wstring a_utf16(std::string_view utf8);
// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string a_utf8(std::wstring_view utf16);

// The system's description of an error code (GetLastError), in one line, with the code itself.
std::string texto_error(unsigned long codigo);

// One argument written for a command line so that CommandLineToArgvW and the C runtime read back
// exactly `argumento`: always in double quotes; a quote becomes \" and the backslashes that end
// up before a quote (the closing one included) are doubled.
std::wstring argumento_entre_comillas(std::wstring_view argumento);

// The same, but left bare when it needs no quotes (not empty, no space, tab, line end or quote).
// For cmd.exe, which does not read its command line the C runtime's way: it takes "/c" only
// unquoted, and a word after it as it stands.
std::wstring argumento_para_linea(std::wstring_view argumento);

}  // namespace zenth::plataforma::win32
