// The support log where POSIX has the means to fail it: a read-only folder, a full disk, links and
// a FIFO under its names, file modes; and the page's way to the folder through the desktop's
// xdg-open.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <future>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "launcher/api/launcher_api.h"
#include "launcher/bridge/despacho.h"
#include "launcher/consola.h"
#include "launcher/registro_soporte.h"
#include "tests/launcher/registro_activo.h"
#include "tests/settings/en_carpeta_temporal.h"
#include "tests/support/carpeta_temporal.h"
#include "tests/support/consola_capturada.h"
#include "tests/support/juego_falso.h"
#include "tests/support/sin_privilegios.h"

namespace zenth {
namespace {

namespace fs = std::filesystem;
using pruebas::CarpetaTemporal;
using pruebas::ConsolaCapturada;
using pruebas::RegistroActivo;
using pruebas::lineas_de;

TEST(RegistroSoporte, SinPoderEscribirEnPosixNoHayRegistroYTodoSigue) {
    // A read-only folder, for a process without root's power over permissions.
    {
        CarpetaTemporal base;
        fs::create_directory(base / "solo-lectura");
        chmod((base / "solo-lectura").c_str(), 0555);
        ConsolaCapturada consola;
        RegistroActivo registro(base / "solo-lectura" / "logs");
        pruebas::sin_privilegios_de_archivos([] {
            imprimir("[INFO] uno");
            imprimir("[INFO] dos");
        });
        EXPECT_EQ(consola.lineas(), (std::vector<std::string>{"[INFO] uno", "[INFO] dos"}));
        EXPECT_FALSE(fs::exists(base / "solo-lectura" / "logs"));
        chmod((base / "solo-lectura").c_str(), 0755);
    }
    // A full disk: the write fails part-way (the file-size limit stands in for the disk's end).
    {
        CarpetaTemporal base;
        RegistroSoporte r(base / "logs");
        const auto anterior_senal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit anterior{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &anterior), 0);
        rlimit corto = anterior;
        corto.rlim_cur = 10;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &corto), 0);
        r.anotar("[INFO] uno");
        setrlimit(RLIMIT_FSIZE, &anterior);
        std::signal(SIGXFSZ, anterior_senal);
        EXPECT_FALSE(r.activo());
        r.anotar("[INFO] dos");
        EXPECT_FALSE(r.activo());
        EXPECT_EQ(fs::file_size(base / "logs" / "launcher.log"), 10u);
    }
}

// What the log must never write through: every case leaves the log off and the files elsewhere as
// they were, however many lines come and however often the file would rotate.
TEST(RegistroSoporte, NadaQueNoSeaCarpetaYArchivoSimplesRecibeLineas) {
    struct Caso {
        const char* que;
        std::function<void(const fs::path& base, const fs::path& ajena)> preparar;
    };
    const Caso casos[] = {
        {"logs is a link to another folder",
         [](const fs::path& base, const fs::path& ajena) { fs::create_directory_symlink(ajena, base / "logs"); }},
        {"logs/launcher.log is a link to a file elsewhere",
         [](const fs::path& base, const fs::path& ajena) {
             fs::create_directory(base / "logs");
             fs::create_symlink(ajena / "launcher.log", base / "logs" / "launcher.log");
         }},
        {"logs/launcher.log is a dangling link",
         [](const fs::path& base, const fs::path& ajena) {
             fs::create_directory(base / "logs");
             fs::create_symlink(ajena / "nuevo.txt", base / "logs" / "launcher.log");
         }},
        {"logs/launcher.log is a link to a device",
         [](const fs::path& base, const fs::path&) {
             fs::create_directory(base / "logs");
             fs::create_symlink("/dev/full", base / "logs" / "launcher.log");
         }},
        {"logs/launcher.log is a folder",
         [](const fs::path& base, const fs::path&) { fs::create_directories(base / "logs" / "launcher.log"); }},
        {"logs is a file", [](const fs::path& base, const fs::path&) { std::ofstream(base / "logs") << "x"; }},
    };
    for (const auto& c : casos) {
        CarpetaTemporal base, ajena;
        std::ofstream(ajena / "launcher.log") << "ajeno\n";
        std::ofstream(ajena / "launcher.1.log") << "ajeno 1\n";
        c.preparar(base.ruta(), ajena.ruta());
        {
            RegistroSoporte r(base / "logs", 64);
            for (int i = 0; i < 10; ++i) r.anotar("[INFO] una línea que llena el límite " + std::to_string(i));
            EXPECT_FALSE(r.activo()) << c.que;
        }
        EXPECT_EQ(pruebas::leer_archivo(ajena / "launcher.log"), "ajeno\n") << c.que;
        EXPECT_EQ(pruebas::leer_archivo(ajena / "launcher.1.log"), "ajeno 1\n") << c.que;
        EXPECT_FALSE(fs::exists(ajena / "nuevo.txt")) << c.que;
        std::size_t en_ajena = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(ajena.ruta())) ++en_ajena;
        EXPECT_EQ(en_ajena, 2u) << c.que;
    }
}

TEST(RegistroSoporte, UnFifoEnLugarDelArchivoNoDetieneLaConsola) {
    CarpetaTemporal base;
    fs::create_directory(base / "logs");
    const fs::path fifo = base / "logs" / "launcher.log";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ConsolaCapturada consola;
    RegistroActivo registro(base / "logs");
    auto impreso = std::async(std::launch::async, [] { imprimir("[INFO] uno"); });
    const bool a_tiempo = impreso.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    EXPECT_TRUE(a_tiempo) << "the first console line waited for a reader of the FIFO";
    if (!a_tiempo) {
        // Lets the stuck writer through so the test can end.
        const int lector = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        impreso.wait();
        if (lector >= 0) close(lector);
    }
    imprimir("[INFO] dos");
    EXPECT_EQ(consola.lineas(), (std::vector<std::string>{"[INFO] uno", "[INFO] dos"}));
    // With a reader the log is refused as well: a FIFO is not a file.
    const int lector = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(lector, 0);
    RegistroSoporte r(base / "logs");
    r.anotar("[INFO] tres");
    EXPECT_FALSE(r.activo());
    char buf[64];
    EXPECT_LE(read(lector, buf, sizeof buf), 0) << "nothing was written into the FIFO";
    close(lector);
}

TEST(RegistroSoporte, ElArchivoEsSoloDeSuDueno) {
    const mode_t mascara = umask(022);
    CarpetaTemporal base;
    {
        RegistroSoporte r(base / "logs", 64);
        r.anotar("[INFO] uno");
        ASSERT_TRUE(r.activo());
        for (int i = 0; i < 4; ++i) r.anotar("[INFO] una línea que llena el límite " + std::to_string(i));
        ASSERT_TRUE(r.activo());
    }
    for (const char* nombre : {"launcher.log", "launcher.1.log"}) {
        struct stat st {};
        ASSERT_EQ(stat((base / "logs" / nombre).c_str(), &st), 0) << nombre;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << nombre;
    }
    // A file an earlier launcher left readable by all is narrowed.
    CarpetaTemporal otra;
    fs::create_directory(otra / "logs");
    std::ofstream(otra / "logs" / "launcher.log") << "antes\n";
    chmod((otra / "logs" / "launcher.log").c_str(), 0644);
    RegistroSoporte r(otra / "logs");
    r.anotar("[INFO] uno");
    EXPECT_TRUE(r.activo());
    struct stat st {};
    ASSERT_EQ(stat((otra / "logs" / "launcher.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    umask(mascara);
}

// The stand-in ends by itself at once; one that has not is ended by its pid.
void terminar_si_sigue(pid_t pid) {
    if (!pruebas::esperar_fin(pid, 5000)) pruebas::terminar_por_pid(pid);
}

// The page's "Registros" link: the folder goes to the desktop's opener, found in PATH; here a
// small script stands in for xdg-open and writes down what it was given.
class CarpetaRegistros : public pruebas::EnCarpetaTemporal {
protected:
    void SetUp() override {
        EnCarpetaTemporal::SetUp();
        const char* path = std::getenv("PATH");
        path_anterior_ = path != nullptr ? path : "";
    }
    void TearDown() override {
        setenv("PATH", path_anterior_.c_str(), 1);
        EnCarpetaTemporal::TearDown();
    }

    // Puts a fake xdg-open first in PATH; it writes its pid and its argument to `informe`.
    void instalar_xdg_open(const fs::path& informe) {
        const fs::path bin = carpeta_ / "bin";
        fs::create_directories(bin);
        std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s\\n%s\\n' \"$$\" \"$1\" > '" << informe.string()
                                        << ".tmp'\nmv '" << informe.string() << ".tmp' '" << informe.string() << "'\n";
        fs::permissions(bin / "xdg-open", fs::perms::owner_all);
        setenv("PATH", (bin.string() + ":" + path_anterior_).c_str(), 1);
    }

private:
    std::string path_anterior_;
};

TEST_F(CarpetaRegistros, AbreLaCarpetaDelRegistroEnElExplorador) {
    const fs::path informe = carpeta_ / "xdg-open.txt";
    instalar_xdg_open(informe);
    CarpetaTemporal base;
    RegistroActivo registro(base / "logs");
    LauncherAPI api;
    EXPECT_EQ(despachar(api, "abrir_carpeta_registros", json::array()), (json{{"success", true}}));
    ASSERT_TRUE(pruebas::esperar_hasta([&] { return fs::exists(informe); }, 10000));
    const auto lineas = lineas_de(informe);
    ASSERT_EQ(lineas.size(), 2u);
    terminar_si_sigue(static_cast<pid_t>(std::stol(lineas[0])));
    // The folder is made if no line has been written yet, so the file manager has something to show.
    EXPECT_EQ(lineas[1], (base / "logs").string());
    EXPECT_TRUE(fs::is_directory(base / "logs"));
}

TEST_F(CarpetaRegistros, SinRegistroActivoEsLaCarpetaLogsDelDirectorioBase) {
    const fs::path informe = carpeta_ / "xdg-open.txt";
    instalar_xdg_open(informe);
    LauncherAPI api;
    EXPECT_EQ(api.abrir_carpeta_registros(), (json{{"success", true}}));
    ASSERT_TRUE(pruebas::esperar_hasta([&] { return fs::exists(informe); }, 10000));
    const auto lineas = lineas_de(informe);
    ASSERT_EQ(lineas.size(), 2u);
    terminar_si_sigue(static_cast<pid_t>(std::stol(lineas[0])));
    EXPECT_EQ(fs::path(lineas[1]), fs::current_path() / "logs");
}

TEST_F(CarpetaRegistros, SinExploradorLaPaginaRecibeElMotivo) {
    fs::create_directories(carpeta_ / "vacia");
    setenv("PATH", (carpeta_ / "vacia").c_str(), 1);
    LauncherAPI api;
    EXPECT_EQ(api.abrir_carpeta_registros(),
              (json{{"success", false}, {"message", "No se pudo abrir la carpeta de registros: no se encontró xdg-open"}}));
}

}  // namespace
}  // namespace zenth
