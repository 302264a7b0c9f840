// The device identifier: the pure reading of the command's output, and real child processes.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include <signal.h>

#include "launcher/platform/comando.h"
#include "launcher/web/verificacion.h"
#include "tests/support/carpeta_temporal.h"
#include "tests/support/consola_capturada.h"

namespace zenth {
namespace {

using namespace std::chrono_literals;
using plataforma::SalidaComando;

// Expected identifiers as fixed text of 64 hex digits, tied by the table below to the second line
// that produces each. Because they are not computed here, a change in how the launcher derives the
// identifier makes the tests fail.
const std::string UUID_DIGEST = "34a0754a7cf4d2945e0f2afcfd60cec1fbe2fbba376e19c78086921642d8900f";
const std::string VACIO_DIGEST = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
const std::string ABC_DIGEST = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
const std::string NANDU_DIGEST = "f053ade1ffe03b6e3e490e351b7454c9e1dd814ac2137116b03c18bd8e63d882";

// A command that started, did not time out and exited with 0, so a row built with it varies just
// the output text. The rows for failed commands fill in the same fields by hand.
SalidaComando termino_bien(std::string salida) { return {true, false, 0, std::move(salida)}; }

// The identifier comes from the piece after the first LF, with ASCII and Unicode whitespace
// trimmed from both ends.
TEST(Hwid, LecturaDeLaSalida) {
    struct Caso {
        const char* nombre;
        SalidaComando salida;
        std::string esperado;
    };
    // An LF decides between two similar cases: "UUID\n" has a second piece that is empty and gets
    // the digest of empty text, while text without an LF has none and gives HWID_DESCONOCIDO.
    // Invalid UTF-8 anywhere, even in the header, also gives the unknown value. The rows with a
    // bad exit or a timeout carry a usable answer, so the status alone must reject them.
    const Caso casos[] = {
        {"UUID con espacios y CR detrás",
         termino_bien("UUID  \r\r\n4C4C4544-0035-3010-8052-B4C04F564433  \r\r\n\r\r\n"), UUID_DIGEST},
        {"segunda línea vacía", termino_bien("UUID\n\n"), VACIO_DIGEST},
        {"segunda línea en blanco", termino_bien("UUID\n \t\r\n"), VACIO_DIGEST},
        {"un LF y nada más", termino_bien("UUID\n"), VACIO_DIGEST},
        {"sin LF final", termino_bien("UUID\nabc"), ABC_DIGEST},
        {"solo la segunda pieza cuenta", termino_bien("UUID\nabc\nxyz\n"), ABC_DIGEST},
        {"cabecera vacía", termino_bien("\nabc\n"), ABC_DIGEST},
        {"espacio Unicode alrededor", termino_bien("UUID\n\u00A0\u3000abc\u2003\n"), ABC_DIGEST},
        {"texto no ASCII", termino_bien("UUID\nÑandú-42\n"), NANDU_DIGEST},
        {"sin ningún LF", termino_bien("4C4C4544-0035-3010-8052-B4C04F564433"), web::HWID_DESCONOCIDO},
        {"salida vacía", termino_bien(""), web::HWID_DESCONOCIDO},
        {"UTF-8 no válido", termino_bien("UUID\n\xC0\xAF\n"), web::HWID_DESCONOCIDO},
        {"UTF-8 no válido en la cabecera", termino_bien("UU\xFFID\nabc\n"), web::HWID_DESCONOCIDO},
        {"código de salida distinto de cero", {true, false, 1, "UUID\nabc\n"}, web::HWID_DESCONOCIDO},
        {"terminado por una señal", {true, false, -1, "UUID\nabc\n"}, web::HWID_DESCONOCIDO},
        {"agotó el tiempo", {true, true, -1, "UUID\nabc\n"}, web::HWID_DESCONOCIDO},
        {"no se pudo iniciar", {false, false, -1, ""}, web::HWID_DESCONOCIDO},
    };
    for (const auto& c : casos) EXPECT_EQ(web::hwid_de_salida(c.salida), c.esperado) << c.nombre;
}

// Alive and not a zombie, read from /proc.
bool proceso_vivo(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string linea;
    // No file for this pid means the process is gone and already reaped.
    if (!std::getline(stat, linea)) return false;
    // The command name sits in parentheses and may itself contain spaces or ")", so the last one
    // is searched. The state letter is two places after it: in "123 (sh) S 1" the ")" is at 7 and
    // the S at 9.
    const auto cierre = linea.rfind(')');
    return cierre != std::string::npos && cierre + 2 < linea.size() && linea[cierre + 2] != 'Z' &&
           linea[cierre + 2] != 'X';
}

// Empty when the file is missing or holds no positive number. The positive check matters because
// kill() treats 0 and negative values as groups of processes.
std::optional<pid_t> leer_pid(const std::filesystem::path& archivo) {
    std::ifstream in(archivo);
    long pid = 0;
    if (in >> pid && pid > 0) return static_cast<pid_t>(pid);
    return std::nullopt;
}

TEST(Hwid, ComandosReales) {
    struct Caso {
        const char* nombre;
        std::vector<std::string> comando;
        std::string esperado;
    };
    // The doubled backslashes reach the shell as \r and \n, and its printf turns them into real CR
    // and LF bytes.
    const Caso casos[] = {
        {"salida de dos líneas", {"/bin/sh", "-c", "printf 'UUID  \\r\\r\\nabc  \\r\\r\\n'"}, ABC_DIGEST},
        {"stderr no se captura", {"/bin/sh", "-c", "echo ruido >&2; echo UUID; echo abc"}, ABC_DIGEST},
        {"sale con código 1", {"/bin/sh", "-c", "echo UUID; echo abc; exit 1"}, web::HWID_DESCONOCIDO},
        {"el programa no existe", {"/nonexistent/wmic", "csproduct"}, web::HWID_DESCONOCIDO},
    };
    for (const auto& c : casos) EXPECT_EQ(web::obtener_hwid_dispositivo(c.comando, 5s), c.esperado) << c.nombre;
}

// The shell and its background child each leave their pid in a file, so the test can look for both
// after the call has returned.
TEST(Hwid, UnComandoQueNoTerminaSeMataConTodoLoQueLanzo) {
    pruebas::CarpetaTemporal tmp;
    const auto pid_hijo = tmp / "hijo.pid";
    const auto pid_nieto = tmp / "nieto.pid";
    // The shell prints a full answer, then waits for a background sleeper: it never ends in time.
    const std::string guion = "echo $$ > '" + pid_hijo.string() + "'; sleep 60 & echo $! > '" +
                              pid_nieto.string() + "'; echo UUID; echo abc; wait";
    // The limit is far shorter than the 60 s sleep, so the call has to end by timeout.
    const auto r = plataforma::ejecutar_comando({"/bin/sh", "-c", guion}, 300ms);
    EXPECT_TRUE(r.iniciado);
    EXPECT_TRUE(r.agotado);
    // The command may have printed a complete answer by now, but a timed-out run is still not
    // accepted as an identifier.
    EXPECT_EQ(web::hwid_de_salida(r), web::HWID_DESCONOCIDO);

    const auto hijo = leer_pid(pid_hijo);
    const auto nieto = leer_pid(pid_nieto);
    ASSERT_TRUE(hijo && nieto);
    // Checked without waiting: the direct child must already be dead when ejecutar_comando
    // returns.
    EXPECT_FALSE(proceso_vivo(*hijo));
    // The sleeper is killed too; an init that reaps slowly may keep it a zombie for a moment.
    EXPECT_TRUE(pruebas::esperar_hasta([&] { return !proceso_vivo(*nieto); }, 5000));
    // Cleanup for a failed run, so the sleeper does not outlive the test.
    if (proceso_vivo(*nieto)) kill(*nieto, SIGKILL);
}

TEST(Hwid, UnComandoQueTerminaNoEsperaASusHijosEnSegundoPlano) {
    pruebas::CarpetaTemporal tmp;
    const auto pid_nieto = tmp / "nieto.pid";
    // The background sleeper keeps the output pipe open after the shell has exited.
    const std::string guion = "sleep 60 & echo $! > '" + pid_nieto.string() + "'; echo UUID; echo abc";
    // The 20 s limit is below the 60 s sleep. Reading until the pipe closes would therefore run
    // into the timeout, while following the shell's own exit ends with code 0 and the full output.
    const auto r = plataforma::ejecutar_comando({"/bin/sh", "-c", guion}, 20s);
    EXPECT_FALSE(r.agotado);
    EXPECT_EQ(r.codigo_salida, 0);
    EXPECT_EQ(r.salida, "UUID\nabc\n");
    // The sleeper can still be running after a normal exit, so the test ends it itself.
    if (const auto nieto = leer_pid(pid_nieto)) kill(*nieto, SIGKILL);
}

TEST(Hwid, ElComandoDeLaPlataformaDaElUuidDeLaMaquina) {
    std::string uuid;
    // Tried in order, stopping at the first file that yields a line. The first is usually readable
    // by root alone, so an ordinary user falls through to the second.
    for (const char* archivo : {"/sys/class/dmi/id/product_uuid", "/etc/machine-id"}) {
        std::ifstream in(archivo);
        if (in && std::getline(in, uuid)) break;
    }
    if (uuid.empty()) GTEST_SKIP() << "this machine exposes no UUID";
    const std::string hwid = web::obtener_hwid_dispositivo();
    // The expected value goes through the same reader as the tests above, so this checks where the
    // UUID comes from and not how it is digested.
    EXPECT_EQ(hwid, web::hwid_de_salida(termino_bien("UUID\n" + uuid + "\n")));
    // Both sides would also match if each gave HWID_DESCONOCIDO; the length asks for a digest.
    EXPECT_EQ(hwid.size(), 64u);
}

}  // namespace
}  // namespace zenth
