// For tests that run the real launcher from build/dist: its copy in a folder of its own with a
// scripted test page, the child process (ended by its pid), and the small HTTP server in the test
// process to which the page reports.
//
//     Receptor receptor;                                // on an ephemeral loopback port
//     CarpetaTemporal carpeta, registros;
//     instalar_launcher_real(carpeta.ruta(), reemplazar(PAGINA, "@PUERTO@", std::to_string(receptor.puerto())));
//     ProcesoHijo launcher({(carpeta / "zenth-launcher").string()}, otra_carpeta, registros / "salida.txt", registros / "errores.txt");
//     auto informe = receptor.esperar_informe_que([](const json& j) { return j.value("paso", "") == "x"; }, 60s);
//     receptor.permitir("cerrar");                      // the page's GET /permiso/cerrar answers
//     EXPECT_EQ(launcher.esperar_fin(20s), 0);
//
// The page reports with fetch(RECEPTOR + "/resultado", {method: "POST", mode: "no-cors", body}) and
// waits for the test with fetch(RECEPTOR + "/permiso/<name>", {mode: "no-cors"}).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/proceso_hijo.h"

namespace zenth::pruebas {

// build/dist/zenth-launcher (zenth-launcher.exe on Windows).
std::filesystem::path launcher_compilado();

// Copies the built launcher into carpeta and writes pagina as its UI/index.html.
void instalar_launcher_real(const std::filesystem::path& carpeta, const std::string& pagina);

// Every occurrence of marca in texto replaced by valor.
std::string reemplazar(std::string texto, const std::string& marca, const std::string& valor);

// True when a server could bind 127.0.0.1:puerto right now.
bool puerto_libre(int puerto);

// Where the page reports: every body POSTed to /resultado is kept in order of arrival. A GET of
// /permiso/<name> is held (at most a minute) until the test calls permitir(name).
class Receptor {
public:
    Receptor();
    ~Receptor();
    Receptor(const Receptor&) = delete;
    Receptor& operator=(const Receptor&) = delete;

    int puerto() const;

    // The first report, once there is one.
    std::optional<std::string> esperar_informe(std::chrono::milliseconds limite);
    // The first report, in order of arrival, that is JSON and satisfies cumple.
    std::optional<nlohmann::json> esperar_informe_que(const std::function<bool(const nlohmann::json&)>& cumple,
                                                      std::chrono::milliseconds limite);
    // Every report so far, for failure messages.
    std::vector<std::string> informes() const;
    std::string informes_en_texto() const;

    void permitir(const std::string& nombre);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace zenth::pruebas
