/*
 * Exercises two start-up jobs of the launcher: waiting until the local page answers, and hiding
 * the backup folder. The wait takes its probe and its pause as callables, so the tests can count
 * probes and record pauses without sleeping. One test makes real requests to a ServidorLocal
 * served from its own thread. The folder tests work in temporary folders, read the mode bits and
 * the extended attribute straight from the file system, and capture the console to check what was
 * printed.
 */
#include <thread>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include "launcher/arranque.h"
#include "launcher/servidor_local.h"
#include "tests/support/carpeta_temporal.h"
#include "tests/support/consola_capturada.h"

namespace zenth {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using pruebas::CarpetaTemporal;
using pruebas::ConsolaCapturada;

// The pauses the wait asked for, without sleeping through them.
struct Pausas {
    std::vector<std::chrono::milliseconds> pedidas;
    // The returned function holds a pointer to this object, so the Pausas must stay alive and in
    // place for as long as the function can be called.
    std::function<void(std::chrono::milliseconds)> funcion() {
        return [this](std::chrono::milliseconds p) { pedidas.push_back(p); };
    }
};

TEST(EsperaServidor, SondeaHastaElPrimerExitoOHasta25Fallos) {
    struct Caso {
        const char* nombre;
        int exito_en_sondeo;  // 0: never
        int sondeos;
        bool lista;
    };
    const Caso casos[] = {
        {"answers at once", 1, 1, true},
        {"answers at the third probe", 3, 3, true},
        {"answers at the last allowed probe", 25, 25, true},
        {"never answers", 0, 25, false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        int hechos = 0;
        Pausas pausas;
        // The count goes up before the comparison, so the first probe is number 1 and an
        // exito_en_sondeo of 0 can never match. With 3, the probe answers false, false, true.
        const auto r = esperar_servidor([&] { return ++hechos == c.exito_en_sondeo; }, pausas.funcion());
        EXPECT_EQ(r.sondeos, c.sondeos);
        EXPECT_EQ(hechos, c.sondeos);
        EXPECT_EQ(r.lista, c.lista);
        // A pause follows every failed probe, and only those.
        const auto fallidos = static_cast<size_t>(c.lista ? c.sondeos - 1 : c.sondeos);
        // Success at probe 3 leaves two pauses of 200 ms; 25 failures leave 25, so even the last
        // failed probe is followed by one.
        EXPECT_EQ(pausas.pedidas, std::vector<std::chrono::milliseconds>(fallidos, 200ms));
    }
}

// The real probe against a real server, pauses skipped.
ResultadoEspera esperar_en(int puerto) {
    Pausas pausas;
    return esperar_servidor([puerto] { return pagina_responde(puerto, RUTA_PAGINA, TIEMPO_POR_SONDEO); },
                            pausas.funcion());
}

TEST(EsperaServidor, SondeoRealContraElServidorLocal) {
    CarpetaTemporal base;
    ServidorLocal servidor(base.ruta());
    // Port 0 lets the system pick a free port, which puerto() then gives. This assertion has to
    // come before the thread starts: a failing ASSERT leaves the test at once, and destroying a
    // thread that was not joined ends the whole process.
    ASSERT_FALSE(servidor.enlazar(0));
    // The thread uses servidor by reference, so it must be joined before servidor is destroyed.
    // The checks from here to the join are EXPECT, so a failed one still reaches detener and join.
    std::thread hilo([&] { servidor.servir(); });

    // Up, but no page: every probe gets 404.
    EXPECT_EQ(esperar_en(servidor.puerto()).sondeos, 25);
    // The page is there: one probe.
    base.escribir("UI/index.html", "<h1>listo</h1>");
    const auto lista = esperar_en(servidor.puerto());
    EXPECT_EQ(lista.sondeos, 1);
    EXPECT_TRUE(lista.lista);

    // Stopping comes first: join waits for servir to return.
    servidor.detener();
    hilo.join();
    // Nothing listens on the port any more.
    const auto nadie = esperar_en(servidor.puerto());
    EXPECT_EQ(nadie.sondeos, 25);
    EXPECT_FALSE(nadie.lista);
}

TEST(EsperaServidor, LaDireccionDeLaPaginaEsLaDelServidorLocal) {
    EXPECT_EQ(direccion_pagina(), "http://127.0.0.1:8080/UI/index.html");
}

std::optional<std::string> atributo_dos(const fs::path& ruta) {
    // The value comes back without a terminator, so its length is taken from n. A missing
    // attribute, or one longer than 64 bytes, makes getxattr fail and reads as nullopt.
    char valor[64];
    const auto n = getxattr(ruta.c_str(), "user.DOSATTRIB", valor, sizeof valor);
    if (n < 0) return std::nullopt;
    return std::string(valor, static_cast<size_t>(n));
}

mode_t modo(const fs::path& ruta) {
    // A link is not followed, so callers pass the path of the folder itself. A failed lstat leaves
    // the zeroed struct, giving mode 0. The mask drops the file type and keeps the permission,
    // setuid, setgid and sticky bits.
    struct stat st{};
    lstat(ruta.c_str(), &st);
    return st.st_mode & 07777;
}

TEST(CarpetaBackup, UnaCarpetaDeSoloLecturaQuedaOcultaYEscribible) {
    CarpetaTemporal base;
    const auto carpeta = base / "backup_original";
    fs::create_directory(carpeta);
    // Write is taken from the owner as well, and 0555 with the owner's 0200 added is the 0755
    // expected below.
    chmod(carpeta.c_str(), 0555);
    ConsolaCapturada consola;

    ocultar_carpeta_backup(carpeta);

    EXPECT_EQ(modo(carpeta), 0755u);  // owner write given back, nothing else touched
    EXPECT_EQ(atributo_dos(carpeta), "0x2");
    EXPECT_TRUE(consola.lineas().empty());
}

TEST(CarpetaBackup, SinCarpetaNoPasaNada) {
    CarpetaTemporal base;
    ConsolaCapturada consola;
    bool llamado = false;
    // The second argument stands in for the step that does the hiding; this one only notes that it
    // was called.
    ocultar_carpeta_backup(base / "backup_original", [&](const fs::path&) {
        llamado = true;
        return std::optional<std::string>();
    });
    EXPECT_FALSE(llamado);
    EXPECT_FALSE(fs::exists(base / "backup_original"));
    EXPECT_TRUE(consola.lineas().empty());
}

TEST(CarpetaBackup, UnEnlaceNoLlevaLosCambiosFueraDeLaBase) {
    CarpetaTemporal base;
    CarpetaTemporal fuera;
    chmod(fuera.ruta().c_str(), 0555);
    fs::create_directory_symlink(fuera.ruta(), base / "backup_original");
    ConsolaCapturada consola;

    ocultar_carpeta_backup(base / "backup_original");

    // Following the link would have turned 0555 into 0755 here, on the folder outside the base.
    EXPECT_EQ(modo(fuera.ruta()), 0555u);
    EXPECT_EQ(atributo_dos(fuera.ruta()), std::nullopt);
    EXPECT_TRUE(consola.lineas().empty());
}

TEST(CarpetaBackup, SinLaFuncionDelSistemaSeAvisaConUnaLinea) {
    CarpetaTemporal base;
    fs::create_directory(base / "backup_original");
    ConsolaCapturada consola;
    // A returned text means the hiding failed, and it becomes the end of the printed line. The
    // folder has to exist, since without one the function is not called.
    ocultar_carpeta_backup(base / "backup_original",
                           [](const fs::path&) { return std::optional<std::string>("función no disponible"); });
    EXPECT_EQ(consola.lineas(),
              std::vector<std::string>{"[INFO] No se pudo ocultar la carpeta de respaldo: función no disponible"});
}

}  // namespace
}  // namespace zenth
