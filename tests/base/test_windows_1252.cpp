#include <string>

#include <gtest/gtest.h>

#include "launcher/base/windows_1252.h"

namespace zenth {
namespace {

TEST(Windows1252, DecodificaCadaByteYVuelve) {
    std::string todos;
    for (int b = 0; b < 256; ++b) todos += static_cast<char>(b);
    const std::string utf8 = decodificar_windows_1252(todos);
    EXPECT_EQ(codificar_windows_1252(utf8), todos);
    EXPECT_EQ(decodificar_windows_1252("\x80\x8A\x9F\xA0\xF1\xFF"), "€Š\u0178\u00A0ñÿ");
    EXPECT_EQ(codificar_windows_1252("日本 \xFF"), "?? ?");
}

}  // namespace
}  // namespace zenth
