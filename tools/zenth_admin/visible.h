// Names from a game folder or a whitelist file, as they may appear in the administrator's terminal.
#pragma once

#include <string>
#include <string_view>

namespace zenth::admin {

// The text with every control character written as an escape ("\n", "\r", "\t", "\e" for ESC,
// "\xNN" for the rest, C1 controls included as "\u{NN}") and so are the characters that reorder
// text on screen (bidirectional overrides and isolates) and line or paragraph separators: a name
// can neither drive the terminal, forge a line of its own nor show as another name. Other text
// stands as it is, backslashes too (Windows-style names stay readable).
std::string texto_visible(std::string_view texto);

}  // namespace zenth::admin
