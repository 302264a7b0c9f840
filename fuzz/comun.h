// Helpers shared by the fuzz entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/objetivos.h"

namespace zenth::fuzz {

inline std::string_view como_texto(const std::uint8_t* datos, std::size_t tamano) {
    return {reinterpret_cast<const char*>(datos), tamano};
}

// The text the launcher means by "bytes that are not valid UTF-8 become U+FFFD": every valid
// sequence kept, every other byte replaced by one U+FFFD.
std::string utf8_con_sustitucion(std::string_view bytes);

// The bytes a text shows in a failure report: printable ASCII as is, the rest as \xHH.
std::string visible(std::string_view bytes);

// Checks a property; on failure reports and aborts.
#define ZENTH_EXIGIR(objetivo, condicion, detalle)                                      \
    do {                                                                                \
        if (!(condicion)) ::zenth::fuzz::incumplido(objetivo, std::string(#condicion) + \
                                                                  ": " + (detalle));    \
    } while (0)

}  // namespace zenth::fuzz
