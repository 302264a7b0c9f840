// Which addresses may leave the launcher for the player's browser, and that nothing else reaches it.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "launcher/platform/navegador.h"

namespace zenth {
namespace {

using plataforma::abrir_en_navegador;
using plataforma::es_direccion_web;

TEST(Navegador, SoloPaginasWebHttpOHttps) {
    // The scheme may be in capitals, and a user, a port or a bracketed IPv6 host is accepted.
    // Quotes pass when written as %22, though not as plain characters.
    const char* web[] = {
        "http://127.0.0.1:8080/UI/index.html",
        "https://zenth.example.org",
        "HTTPS://Example.org/a?b=1&c=2#arriba",
        "https://usuario@example.org/",
        "http://[::1]:8080/",
        "https://example.org/%22escapada%22",
    };
    for (const char* d : web) EXPECT_TRUE(es_direccion_web(d)) << d;

    const char* no_web[] = {
        "",
        "file:///C:/Windows/win.ini",
        "javascript:alert(1)",
        "ms-settings:",
        "steam://run/12210",
        "C:\\Windows\\system32\\calc.exe",
        "\\\\servidor\\recurso",
        "example.org",
        "http:example.org",
        "http://",
        "https:///ruta",
        "http://:80/",
        "http://usuario@/",
        "https://example.org/ dos",
        "https://example.org/\"\" --otro",
        "https://example.org/\ttab",
        "https://example.org/\nlinea",
        "https://example.org/`orden`",
        " https://example.org/",
        "httpx://example.org/",
    };
    for (const char* d : no_web) EXPECT_FALSE(es_direccion_web(d)) << d;
}

// What the check refuses never reaches the browser; what it takes reaches it unchanged.
TEST(Navegador, LoQueNoEsWebNoLlegaAlNavegador) {
    std::vector<std::string> abiertas;
    // The replacement writes to abiertas by reference, so it has to be removed before that vector
    // is gone. The checks in between are EXPECT, which lets a failed one still reach the reset.
    plataforma::sustituir_navegador([&](const std::string& d) -> std::optional<std::string> {
        abiertas.push_back(d);
        return std::nullopt;
    });
    // A value means the address was not opened; nullopt means it was.
    EXPECT_TRUE(abrir_en_navegador("file:///etc/passwd").has_value());
    EXPECT_TRUE(abrir_en_navegador("javascript:alert(1)").has_value());
    EXPECT_EQ(abrir_en_navegador("https://example.org/a?b=1&c=$x;d"), std::nullopt);
    plataforma::sustituir_navegador(nullptr);
    EXPECT_EQ(abiertas, (std::vector<std::string>{"https://example.org/a?b=1&c=$x;d"}));
}

}  // namespace
}  // namespace zenth
