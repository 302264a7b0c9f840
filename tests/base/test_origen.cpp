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

}  // namespace
}  // namespace zenth
