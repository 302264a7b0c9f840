#include <gtest/gtest.h>

#include "launcher/base/origen.h"

namespace zenth {
namespace {

TEST(Origen, DeUnaDireccion) {
    struct Caso {
        const char* url;
        const char* origen;
    };
    const Caso casos[] = {
        {"http://127.0.0.1:8080/UI/index.html", "http://127.0.0.1:8080"},
        {"HTTP://LocalHost:8080?x=1", "http://localhost:8080"},
        {"http://usuario@127.0.0.1:8080/a#b", "http://127.0.0.1:8080"},
        {"https://zenth.example.org", "https://zenth.example.org"},
        {"about:blank", ""},
        {"http:///sin-anfitrion", ""},
        {"", ""},
    };
    for (const auto& c : casos) EXPECT_EQ(origen_url(c.url), c.origen) << c.url;
}

TEST(Origen, UnaDireccionEsDelOrigenSoloSiSigueFinRutaConsultaOFragmento) {
    const std::string_view origen = "http://127.0.0.1:8080";
    const struct {
        const char* uri;
        bool dentro;
    } casos[] = {
        {"http://127.0.0.1:8080", true},
        {"http://127.0.0.1:8080/UI/index.html", true},
        {"HTTP://127.0.0.1:8080?x=1", true},
        {"http://127.0.0.1:8080#a", true},
        {"http://127.0.0.1:80801/", false},
        {"http://127.0.0.1:8080.evil.example/", false},
        {"http://127.0.0.1:808", false},
        {"https://127.0.0.1:8080/", false},
        {"", false},
    };
    for (const auto& c : casos) EXPECT_EQ(es_del_origen(c.uri, origen), c.dentro) << c.uri;
    EXPECT_FALSE(es_del_origen("http://127.0.0.1:8080/", "")) << "no address belongs to an empty origin";
}

// The window recognises its own data: page by content: the runtime hands back the address as the
// browser keeps it, which need not be the text the window gave.
TEST(Origen, UnaDireccionDeDatosEsLaMismaPorSuContenidoNoPorSuTexto) {
    const std::string_view dada = "data:text/html;charset=utf-8,%3Cp%3ESin%20servidor%3C%2Fp%3E";
    const struct {
        const char* uri;
        bool misma;
    } casos[] = {
        {"data:text/html;charset=utf-8,%3Cp%3ESin%20servidor%3C%2Fp%3E", true},
        {"DATA:text/html;charset=utf-8,%3Cp%3ESin%20servidor%3C%2Fp%3E", true},
        {"data:text/html;charset=utf-8,%3cp%3eSin%20servidor%3c%2fp%3e", true},
        {"data:text/html;charset=utf-8,<p>Sin servidor</p>", true},
        {"data:text/html;charset=utf-8,\t<p>Sin servidor</p>\n", true},
        {"data:text/html;charset=utf-8,%3Cp%3EOtra%3C%2Fp%3E", false},
        {"data:text/html;charset=utf-8,%3Cp%3ESin%20servidor%3C%2Fp%3E%3Cscript%3E", false},
        {"data:text/plain;charset=utf-8,%3Cp%3ESin%20servidor%3C%2Fp%3E", false},
        {"http://127.0.0.1:8080/UI/index.html", false},
        {"", false},
    };
    for (const auto& c : casos) EXPECT_EQ(misma_direccion_de_datos(c.uri, dada), c.misma) << c.uri;
    EXPECT_TRUE(misma_direccion_de_datos("data:,%C3%B1", "data:,\xC3\xB1")) << "a letter encoded or not";
    EXPECT_FALSE(misma_direccion_de_datos("about:blank", "about:blank")) << "only data: addresses";
    EXPECT_TRUE(es_direccion_de_datos("Data:,x"));
    EXPECT_FALSE(es_direccion_de_datos("dat:,x"));
}

}  // namespace
}  // namespace zenth
