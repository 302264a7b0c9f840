// The pure pieces of the self-update: the two scripts, the signature check, the version decision.
#include <gtest/gtest.h>

#include "launcher/update/firma.h"
#include "launcher/update/script.h"
#include "launcher/update/version.h"
#include "tools/servicio_referencia/cripto.h"

namespace zenth::actualizacion {
namespace {

using json = nlohmann::json;

TEST(ScriptLotes, DoceLineasConCrLfYPorcentajesDoblados) {
    const std::string carpeta = "C:\\Juegos\\Zenth 100% R\xC3\xA1pido\\";
    const std::string exe = carpeta + "\xC3\x91" "and\xC3\xBA launcher.exe";
    const std::string nuevo = exe + ".update";
    const std::string script = carpeta + "update.bat";
    const std::string esperado =
        "\r\n"
        "@echo off\r\n"
        "echo [ACTUALIZACI\xC3\x93N] Actualizando el launcher de Zenth Roleplay...\r\n"
        ":loop\r\n"
        "REM Intentamos borrar o sobrescribir hasta que el proceso anterior libere el archivo\r\n"
        "move /y \"C:\\Juegos\\Zenth 100%% R\xC3\xA1pido\\\xC3\x91"
        "and\xC3\xBA launcher.exe.update\" "
        "\"C:\\Juegos\\Zenth 100%% R\xC3\xA1pido\\\xC3\x91"
        "and\xC3\xBA launcher.exe\" > nul 2>&1\r\n"
        "if errorlevel 1 (\r\n"
        "    timeout /t 1 /nobreak > nul\r\n"
        "    goto loop\r\n"
        ")\r\n"
        "start \"\" \"C:\\Juegos\\Zenth 100%% R\xC3\xA1pido\\\xC3\x91"
        "and\xC3\xBA launcher.exe\"\r\n"
        "del \"C:\\Juegos\\Zenth 100%% R\xC3\xA1pido\\update.bat\"\r\n";
    EXPECT_EQ(script_actualizacion_lotes(nuevo, exe, script), esperado);
}

TEST(ScriptLotes, RutaSinPorcentajeQuedaIntacta) {
    const auto s = script_actualizacion_lotes("D:\\a b\\l.exe.update", "D:\\a b\\l.exe", "D:\\a b\\update.bat");
    EXPECT_NE(s.find("move /y \"D:\\a b\\l.exe.update\" \"D:\\a b\\l.exe\" > nul 2>&1\r\n"),
              std::string::npos);
    EXPECT_NE(s.find("start \"\" \"D:\\a b\\l.exe\"\r\n"), std::string::npos);
    EXPECT_NE(s.find("del \"D:\\a b\\update.bat\"\r\n"), std::string::npos);
    EXPECT_EQ(s.find("chcp"), std::string::npos) << "no code-page switch: the file is read in one page";
    EXPECT_EQ(s.substr(0, 3), "\r\n@") << "no byte-order mark, first line empty";
}

TEST(ScriptSh, ComillasSimplesResistenCualquierByte) {
    struct Caso {
        const char* texto;
        const char* esperado;
    };
    const Caso casos[] = {
        {"/a b/c", "'/a b/c'"},
        {"/it's", "'/it'\\''s'"},
        {"/$(touch x)`y`\"z\"%\\", "'/$(touch x)`y`\"z\"%\\'"},
        {"", "''"},
    };
    for (const auto& c : casos) EXPECT_EQ(comillas_sh(c.texto), c.esperado) << c.texto;
}

TEST(ScriptSh, MueveConReintentoArrancaYSeBorra) {
    const auto s = script_actualizacion_sh("/o p/l.update", "/o p/l");
    EXPECT_EQ(s,
              "#!/bin/sh\n"
              "echo '[ACTUALIZACI\xC3\x93N] Actualizando el launcher de Zenth Roleplay...'\n"
              "# Retry until the previous launcher lets go of its executable.\n"
              "until mv -f -- '/o p/l.update' '/o p/l' >/dev/null 2>&1; do\n"
              "    sleep 1\n"
              "done\n"
              "'/o p/l' </dev/null >/dev/null 2>&1 &\n"
              "rm -f -- \"$0\"\n");
}

TEST(Base64, DecodificaEstrictamente) {
    struct Caso {
        const char* texto;
        std::optional<std::string> esperado;
    };
    const Caso casos[] = {
        {"", std::string()},
        {"Zg==", std::string("f")},
        {"Zm8=", std::string("fo")},
        {"Zm9v", std::string("foo")},
        {" Zm9v\r\nYmFy\n", std::string("foobar")},  // wrapped lines and outer blanks
        {"Zm9", std::nullopt},                       // not a multiple of four
        {"Zm9v=", std::nullopt},
        {"Z===", std::nullopt},      // three padding characters
        {"Zg==Zg==", std::nullopt},  // padding before the end
        {"Zm-v", std::nullopt},      // URL-safe alphabet is not accepted
        {"Zm=v", std::nullopt},
    };
    for (const auto& c : casos) EXPECT_EQ(decodificar_base64(c.texto), c.esperado) << c.texto;
}

TEST(FirmaEd25519, SoloLaFirmaDeEstosBytesConEstaClavePasa) {
    const referencia::FirmanteEd25519 claves, otras;
    const std::string datos = std::string("MZ\x90\0\x03launcher", 13);
    const auto firma = claves.firmar_base64(datos);
    const auto clave = claves.clave_publica_base64();

    EXPECT_TRUE(verificar_firma_ed25519(datos, firma, clave).valida);
    EXPECT_TRUE(verificar_firma_ed25519(datos, firma + "\n", " " + clave + "\n").valida);

    struct Caso {
        const char* que;
        std::string datos, firma, clave;
    };
    std::string alterados = datos;
    alterados.back() ^= 1;
    std::string firma_cruda = claves.firmar(datos);
    firma_cruda[10] ^= 0x40;
    const Caso casos[] = {
        {"bytes changed", alterados, firma, clave},
        {"signature of another key", datos, otras.firmar_base64(datos), clave},
        {"checked against another key", datos, firma, otras.clave_publica_base64()},
        {"flipped signature bit", datos, referencia::base64(firma_cruda), clave},
        {"empty signature", datos, "", clave},
        {"signature not base64", datos, "no es base64!", clave},
        {"signature too short", datos, referencia::base64(claves.firmar(datos).substr(0, 63)),
         clave},
        {"no key", datos, firma, ""},
        {"key of the wrong length", datos, firma, referencia::base64(std::string(31, 'k'))},
    };
    for (const auto& c : casos) {
        const auto r = verificar_firma_ed25519(c.datos, c.firma, c.clave);
        EXPECT_FALSE(r.valida) << c.que;
        EXPECT_FALSE(r.error.empty()) << c.que;
    }
}

TEST(Version, SoloElTextoExactoDeLaVersionEnCursoNoEsActualizacion) {
    struct Caso {
        json respuesta;
        json esperado;
    };
    const json url = "https://x.example/zenth.exe";
    const Caso casos[] = {
        {{{"version", "1.0.1"}, {"url", url}}, {{"hay_actualizacion", false}}},
        {{{"version", "1.0.2"}, {"url", url}},
         {{"hay_actualizacion", true}, {"url", url}, {"version", "1.0.2"}}},
        {{{"version", "1.0.0"}, {"url", url}},
         {{"hay_actualizacion", true}, {"url", url}, {"version", "1.0.0"}}},
        {{{"version", "1.0.1 "}, {"url", url}},
         {{"hay_actualizacion", true}, {"url", url}, {"version", "1.0.1 "}}},
        {{{"version", 1.01}, {"url", url}},
         {{"hay_actualizacion", true}, {"url", url}, {"version", 1.01}}},
        {{{"url", url}}, {{"hay_actualizacion", true}, {"url", url}, {"version", nullptr}}},
        {json::object(), {{"hay_actualizacion", true}, {"url", nullptr}, {"version", nullptr}}},
        {{{"version", "2"}, {"url", {1, 2}}, {"otro", 1}},
         {{"hay_actualizacion", true}, {"url", {1, 2}}, {"version", "2"}}},
    };
    for (const auto& c : casos)
        EXPECT_EQ(resultado_version(c.respuesta), c.esperado) << c.respuesta.dump();
}

}  // namespace
}  // namespace zenth::actualizacion
