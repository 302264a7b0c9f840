// A big and strange game folder: 20,000 files, a whitelist of 5,000 rows, and names with every
// odd character a POSIX file system allows (spaces, quotes, %, +, &, #, control characters,
// combining marks, right-to-left marks, emoji, letters whose lower case changes length, and bytes
// that are not UTF-8 at all in the names the whitelist cannot carry). The scan, a monitor cycle
// and the repair must all finish with their stated outcomes.
#include <map>

#include <gtest/gtest.h>

#include "launcher/anticheat/escaneo.h"
#include "launcher/anticheat/monitor.h"
#include "launcher/anticheat/politica.h"
#include "launcher/anticheat/reparacion.h"
#include "launcher/api/launcher_api.h"
#include "launcher/base/texto.h"
#include "tests/support/carpeta_temporal.h"
#include "tests/support/consola_capturada.h"
#include "tests/support/servicio_prueba.h"
#include "tests/support/ventana_grabadora.h"

namespace zenth {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int LISTADOS = 5000;   // whitelisted, in 50 folders
constexpr int EXENTOS = 10000;   // below audio/ or ending in .log: nobody looks at them
constexpr int TOLERADOS = 5000;  // unlisted, not restricted: the scan lets them be, the repair deletes them

// Pieces of names. The whitelist is JSON, so listed names are valid UTF-8; the backslash, a
// separator in whitelist keys, only appears in unlisted names.
const std::vector<std::string> TODOS_LOS_RAROS = {
    " espacio ", "'comilla'", "\"doble\"", "100%", "%41%", "+mas+", "&y=1", "#almohadilla", "?duda", "*estrella",
    "<a|b>", "dos:puntos", "tab\tulador", "salto\nde linea", "~`!$^()[]{};,", "ñandú", "ÜNÏCÖDÉ", "日本語",
    "🧹✨⚠️", "e\xcc\x81", "\xe2\x80\xae" "rtl", "İstanbul", "ΟΔΟΣ", "Straße", "ﬀ", "-guion", ".oculto",
    "punto.", "final ",
};
const std::vector<std::string> INVALIDOS = {"\xff\xfe", "\xc3\x28", "\xe2\x82", "\xed\xa0\x80", "\x80"};

constexpr bool NOMBRES_DE_WINDOWS = fs::path::preferred_separator == '\\';

// Windows names are UTF-16 (no invalid UTF-8) and refuse these characters, control characters,
// and a space or a dot at the end.
bool cabe_en_el_sistema(const std::string& pieza) {
    if (!NOMBRES_DE_WINDOWS) return true;
    for (const char c : pieza)
        if (std::string_view("<>:\"|?*\t\n").find(c) != std::string_view::npos) return false;
    return !pieza.ends_with(' ') && !pieza.ends_with('.');
}

const std::vector<std::string> RAROS = [] {
    std::vector<std::string> r;
    for (const auto& pieza : TODOS_LOS_RAROS)
        if (cabe_en_el_sistema(pieza)) r.push_back(pieza);
    return r;
}();
const std::vector<std::string> EXTENSIONES = {".txt", ".dll", ".asi", ".DAT", ".img", ".TXD", ""};

std::string raro(int i) { return RAROS[static_cast<size_t>(i) % RAROS.size()]; }

class CarpetaGrande : public ::testing::Test {
protected:
    void SetUp() override {
        anterior_ = fs::current_path();
        fs::current_path(base_.ruta());
        web_->registrar_jugador("Ana");

        for (const char* exe : {"gta_sa.exe", "samp.exe"}) listar(exe, "MZ " + std::string(exe));
        for (int i = 0; i < LISTADOS - 2; ++i) {
            const std::string clave = "d" + std::to_string(i % 50) + raro(i % 50) + "/" + raro(i * 7 + 3) +
                                      std::to_string(i) + EXTENSIONES[static_cast<size_t>(i) % EXTENSIONES.size()];
            listar(clave, "contenido " + std::to_string(i) + " " + clave);
        }
        for (int i = 0; i < EXENTOS; ++i) {
            const std::string nombre = i % 2 ? "audio/SFX " + raro(i) + "/" + std::to_string(i) + raro(i + 1) + ".raw"
                                             : "registros/" + raro(i) + std::to_string(i) + ".LOG";
            escribir(nombre, "exento");
        }
        for (int i = 0; i < TOLERADOS; ++i) {
            const std::string rareza =
                i % 3 || NOMBRES_DE_WINDOWS ? raro(i) : INVALIDOS[static_cast<size_t>(i) % INVALIDOS.size()];
            escribir("notas\\" + std::to_string(i % 20) + "/" + rareza + std::to_string(i) + ".txt", "tolerado");
        }
        escribir("zenth_token.bin", std::string(anticheat::TEXTO_SENUELO));
        web_->establecer_whitelist(filas_);

        auto opciones = web_.opciones();
        opciones.pausa_por_entrada_escaneo = 0ms;
        api_ = std::make_unique<LauncherAPI>(&ventana_, opciones);
    }
    void TearDown() override {
        if (api_) pruebas::esperar_hasta([&] { return api_->escaneos_en_curso() == 0; }, 60000);
        api_.reset();
        fs::current_path(anterior_);
    }

    void escribir(const std::string& relativa, const std::string& contenido) {
        juego_.escribir(ruta_utf8(relativa), contenido);
    }
    void listar(const std::string& clave, const std::string& contenido) {
        escribir(clave, contenido);
        contenidos_[clave] = contenido;
        filas_.push_back({{"file_name", clave}, {"file_hash", *anticheat::calcular_hash_sha256(juego_ / ruta_utf8(clave))}});
    }

    // Runs a scan to its end; returns the last page call.
    pruebas::LlamadaUI escanear() {
        ventana_.limpiar();
        EXPECT_TRUE(api_->iniciar_escaneo_gta(texto_de_ruta(juego_.ruta()), "Ana"));
        EXPECT_TRUE(pruebas::esperar_hasta([&] { return api_->escaneos_en_curso() == 0; }, 240000));
        const auto llamadas = ventana_.llamadas();
        return llamadas.empty() ? pruebas::LlamadaUI{} : llamadas.back();
    }

    std::size_t cuenta_archivos() const {
        std::size_t n = 0;
        for (const auto& e : fs::recursive_directory_iterator(juego_.ruta()))
            if (e.is_regular_file()) ++n;
        return n;
    }

    pruebas::ConsolaCapturada consola_;
    pruebas::ServicioPrueba web_;
    pruebas::CarpetaTemporal base_;
    pruebas::CarpetaTemporal juego_;
    pruebas::VentanaGrabadora ventana_;
    json filas_ = json::array();
    std::map<std::string, std::string> contenidos_;
    std::unique_ptr<LauncherAPI> api_;
    fs::path anterior_;
};

TEST_F(CarpetaGrande, EscaneoCicloDelMonitorYReparacion) {
    ASSERT_EQ(cuenta_archivos(), static_cast<std::size_t>(LISTADOS + EXENTOS + TOLERADOS + 1));
    const pruebas::LlamadaUI exito{"mostrarResultadosExitosos", json::array()};

    // The clean folder passes the scan, with progress at every fifth entry and at the last.
    EXPECT_EQ(escanear(), exito);
    EXPECT_TRUE(api_->escaneo_exitoso);
    const auto progreso = ventana_.llamadas_a("actualizarProgreso");
    ASSERT_EQ(progreso.size(), static_cast<std::size_t>(LISTADOS / 5));
    EXPECT_EQ(progreso.back().argumentos[0], 100);

    // A monitor cycle finds nothing; a restricted file with an odd name (not UTF-8, where names are
    // bytes) is named.
    const auto whitelist = anticheat::construir_whitelist(filas_, true);
    EXPECT_EQ(anticheat::inspeccionar_carpeta_en_partida(juego_.ruta(), whitelist), std::nullopt);
    const std::string trampa = NOMBRES_DE_WINDOWS ? "trampa \xe2\x80\xae.asi" : "trampa \xff\xfe" "\xe2\x80\xae.asi";
    escribir("d7" + raro(7) + "/" + trampa, "cheat");
    EXPECT_EQ(anticheat::inspeccionar_carpeta_en_partida(juego_.ruta(), whitelist),
              "Se detectó un archivo no autorizado en plena partida: " + trampa);
    // The scan says so too, without naming it.
    EXPECT_EQ(escanear(), (pruebas::LlamadaUI{"mostrarArchivoBaneado",
                                              json::array({anticheat::TITULO_MODIFICACION, "",
                                                           anticheat::MENSAJE_COMPLEMENTOS})}));

    // Three listed files with the oddest names go bad: changed, changed, deleted.
    std::vector<std::string> danadas;
    for (const auto& [clave, contenido] : contenidos_) {
        if (clave.find('%') != std::string::npos || clave.find('"') != std::string::npos ||
            clave.find("🧹") != std::string::npos)
            danadas.push_back(clave);
        if (danadas.size() == 3) break;
    }
    ASSERT_EQ(danadas.size(), 3u);
    escribir(danadas[0], "cambiado");
    escribir(danadas[1], "");
    fs::remove(juego_ / ruta_utf8(danadas[2]));
    for (const auto& clave : danadas) web_->poner_archivo_actualizacion(clave, contenidos_[clave]);

    // The repair restores the three, deletes every unlisted file that is not exempt (the tolerated
    // ones and the cheat), keeps the exempt ones, and the folder passes the scan again.
    ventana_.limpiar();
    const json r = api_->reparar_carpeta_gta(texto_de_ruta(juego_.ruta()));
    EXPECT_EQ(r, (json{{"success", true}, {"message", reparacion::mensaje_resumen(3, TOLERADOS + 1, 0)}}));
    for (const auto& clave : danadas) EXPECT_EQ(pruebas::leer_archivo(juego_ / ruta_utf8(clave)), contenidos_[clave]);
    EXPECT_EQ(cuenta_archivos(), static_cast<std::size_t>(LISTADOS + EXENTOS + 1));
    EXPECT_EQ(ventana_.llamadas_a("actualizarProgreso").size(), static_cast<std::size_t>(LISTADOS + 1));
    EXPECT_EQ(escanear(), exito);
}

}  // namespace
}  // namespace zenth
