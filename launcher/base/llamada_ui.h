// Scripts that call the page's global functions. Every text argument becomes a JSON string
// literal, so no message, path or web answer can change what the script does.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace zenth {

// A JSON string literal for any text: quotes, backslashes and control characters escaped, and
// every non-ASCII character (U+2028 and U+2029 included) written as \uXXXX, so the literal is
// plain ASCII and valid in JavaScript. Bytes that are not valid UTF-8 become U+FFFD.
std::string literal_json(std::string_view texto);

// The same literal with '<' and '>' left as they are, for files rather than scripts (the settings
// file writes every other character below U+0080 unchanged).
std::string literal_json_ascii(std::string_view texto);

using ArgumentoUI = std::variant<std::string_view, std::int64_t>;

// "funcion(arg1, arg2, ...);" with texts as JSON literals and numbers in decimal.
std::string script_llamada(std::string_view funcion, std::initializer_list<ArgumentoUI> argumentos = {});

}  // namespace zenth
