// The pure pieces of the self-update: the two scripts, the signature check, the version decision.
#include <gtest/gtest.h>

#include "launcher/update/firma.h"
#include "launcher/update/script.h"
#include "launcher/update/version.h"
#include "tools/servicio_referencia/cripto.h"

namespace zenth::actualizacion {
namespace {

using json = nlohmann::json;

// Fills the paths in order: download, executable, script, error log and wait command. The folder
// must end in a backslash, because the file names are simply appended.
actualizacion::RutasScript rutas_en(const std::string& carpeta, const std::string& exe) {
    return {exe + ".update", exe, carpeta + "update.bat", carpeta + "error_log.txt",
            "\"C:\\Windows\\System32\\timeout.exe\" /t 1 /nobreak"};
}

// Compares the whole batch file, since its line ends, its quoting and the order of its labels all
// matter to cmd.
TEST(ScriptLotes, LineasConCrLfPorcentajesDobladosYUnFinSiempre) {
    const std::string carpeta = "C:\\Juegos\\Zenth 100% R\xC3\xA1pido\\";
    // The literal is split after \x91 because a hex escape takes in every hex digit that follows,
    // and the "a" of the next word is one.
    const std::string exe = carpeta + "\xC3\x91" "and\xC3\xBA launcher.exe";
    // The same path as a batch file must spell it: cmd reads "%%" as one percent sign, while a
    // single one could begin a variable.
    const std::string e = "C:\\Juegos\\Zenth 100%% R\xC3\xA1pido\\\xC3\x91" "and\xC3\xBA launcher.exe";
    // The script judges the move by whether the download is still there. If it is gone before a
    // move it was lost; if it is gone after one, the swap worked. With a limit of 60 a locked
    // executable gets 60 moves and 59 waits, since the count is tested before waiting. Both
    // failure branches still reach :arrancar, so a launcher is started in every outcome.
    const std::string esperado =
        "\r\n"
        "@echo off\r\n"
        "echo [ACTUALIZACI\xC3\x93N] Actualizando el launcher de Zenth Roleplay...\r\n"
        "set intentos=0\r\n"
        ":loop\r\n"
        "REM Intentamos borrar o sobrescribir hasta que el proceso anterior libere el archivo\r\n"
        "if not exist \"" + e + ".update\" goto perdida\r\n"
        "move /y \"" + e + ".update\" \"" + e + "\" > nul 2>&1\r\n"
        "if not exist \"" + e + ".update\" goto arrancar\r\n"
        "set /a intentos+=1\r\n"
        "if %intentos% geq 60 goto ocupado\r\n"
        "\"C:\\Windows\\System32\\timeout.exe\" /t 1 /nobreak > nul\r\n"
        "goto loop\r\n"
        ":perdida\r\n"
        "echo " + motivo_descarga_perdida() + "> \"C:\\Juegos\\Zenth 100%% R\xC3\xA1pido\\error_log.txt\"\r\n"
        "goto arrancar\r\n"
        ":ocupado\r\n"
        "echo " + motivo_ejecutable_ocupado(60) + "> \"C:\\Juegos\\Zenth 100%% R\xC3\xA1pido\\error_log.txt\"\r\n"
        ":arrancar\r\n"
        "start \"\" \"" + e + "\"\r\n"
        "del \"C:\\Juegos\\Zenth 100%% R\xC3\xA1pido\\update.bat\"\r\n";
    EXPECT_EQ(script_actualizacion_lotes(rutas_en(carpeta, exe)), esperado);
    // The optional second argument replaces the default limit of 60.
    EXPECT_NE(script_actualizacion_lotes(rutas_en(carpeta, exe), 3).find("if %intentos% geq 3 goto ocupado\r\n"),
              std::string::npos);
}

// The reasons are pasted unescaped into an echo line in one script and between single quotes in
// the other, so they may hold no character that either shell treats specially.
TEST(ScriptLotes, LosMotivosSonAsciiSinNadaQueCmdOShInterpreten) {
    for (const std::string& motivo : {motivo_descarga_perdida(), motivo_ejecutable_ocupado(60)}) {
        for (const char c : motivo) {
            // Bytes of accented letters fail here whether char is signed or not: they are either
            // negative or at least 0x80. Plain ASCII also reads the same in every Windows code
            // page.
            EXPECT_TRUE(c >= 0x20 && c < 0x7F) << motivo;
            EXPECT_EQ(std::string("%^&|<>()\"'`$\\!").find(c), std::string::npos) << motivo;
        }
    }
}

TEST(ScriptLotes, RutaSinPorcentajeQuedaIntacta) {
    const auto s = script_actualizacion_lotes(rutas_en("D:\\a b\\", "D:\\a b\\l.exe"));
    EXPECT_NE(s.find("move /y \"D:\\a b\\l.exe.update\" \"D:\\a b\\l.exe\" > nul 2>&1\r\n"),
              std::string::npos);
    EXPECT_NE(s.find("start \"\" \"D:\\a b\\l.exe\"\r\n"), std::string::npos);
    EXPECT_NE(s.find("del \"D:\\a b\\update.bat\"\r\n"), std::string::npos);
    EXPECT_EQ(s.find("chcp"), std::string::npos) << "no code-page switch: the file is read in one page";
    // The empty first line comes from the leading line end, so the "@" of "@echo off" is the third
    // character.
    EXPECT_EQ(s.substr(0, 3), "\r\n@") << "no byte-order mark, first line empty";
}

// Nothing is special to the shell inside single quotes except the quote itself. That one is
// written by closing the string, adding an escaped quote and opening it again, so /it's becomes
// '/it'\''s'. Empty text must still give '' or the argument would vanish.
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

// Here the exit status of mv decides, and the download's absence is checked only after a failure.
// With a limit of 5 there are at most five moves and four waits. Leaving the loop by success or by
// either break leads to the same last two lines: start whatever is at the path, then delete the
// script.
TEST(ScriptSh, MueveConReintentosAcotadosArrancaYSeBorra) {
    const RutasScript rutas{"/o p/l.update", "/o p/l", "", "/o p/error_log.txt", "sleep 1"};
    EXPECT_EQ(script_actualizacion_sh(rutas, 5),
              "#!/bin/sh\n"
              "echo '[ACTUALIZACI\xC3\x93N] Actualizando el launcher de Zenth Roleplay...'\n"
              "# Retry while the previous launcher holds its executable, a bounded number of times.\n"
              "intentos=0\n"
              "until mv -f -- '/o p/l.update' '/o p/l' >/dev/null 2>&1; do\n"
              "    if [ ! -e '/o p/l.update' ]; then\n"
              "        printf '%s' '" + motivo_descarga_perdida() + "' > '/o p/error_log.txt'\n"
              "        break\n"
              "    fi\n"
              "    intentos=$((intentos + 1))\n"
              "    if [ \"$intentos\" -ge 5 ]; then\n"
              "        printf '%s' '" + motivo_ejecutable_ocupado(5) + "' > '/o p/error_log.txt'\n"
              "        break\n"
              "    fi\n"
              "    sleep 1\n"
              "done\n"
              "'/o p/l' </dev/null >/dev/null 2>&1 &\n"
              "rm -f -- \"$0\"\n");
}

TEST(Base64, DecodificaEstrictamente) {
    struct Caso {
        const char* texto;
        // The optional keeps a valid empty result, as for "", apart from a rejected text.
        std::optional<std::string> esperado;
    };
    // One to three bytes cover each amount of padding. The rejected texts each break one rule of
    // length, padding or alphabet.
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

// A signature must match the bytes, the signer and the configured key together. Each failing case
// changes one of them or spoils its encoding or length.
TEST(FirmaEd25519, SoloLaFirmaDeEstosBytesConEstaClavePasa) {
    const referencia::FirmanteEd25519 claves, otras;
    // The length is given because the literal holds a NUL, which would otherwise end the string
    // early: five header bytes and the eight of "launcher" make 13.
    const std::string datos = std::string("MZ\x90\0\x03launcher", 13);
    const auto firma = claves.firmar_base64(datos);
    const auto clave = claves.clave_publica_base64();

    EXPECT_TRUE(verificar_firma_ed25519(datos, firma, clave).valida);
    // Blanks around the signature and the key are accepted, as a file or setting may end in a line
    // break.
    EXPECT_TRUE(verificar_firma_ed25519(datos, firma + "\n", " " + clave + "\n").valida);

    struct Caso {
        const char* que;
        std::string datos, firma, clave;
    };
    std::string alterados = datos;
    // Flips the lowest bit of the last byte, turning "r" into "s", so the length stays the same
    // and a single bit differs.
    alterados.back() ^= 1;
    std::string firma_cruda = claves.firmar(datos);
    // The raw signature is altered before encoding, so the text stays valid base64 and the check
    // has to fail on the signature itself.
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
        // A rejection must also carry a reason.
        EXPECT_FALSE(r.error.empty()) << c.que;
    }
}

// The decision alone, without a server. The address and version pass through with their JSON type
// unchanged, even an array or a number, unknown fields are dropped and an empty object still
// counts as an update.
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
