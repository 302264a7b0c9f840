// A second Windows process for the tests that need one started afresh: what the system decided at
// its start (the ANSI code page follows LANG under Wine) is what is being checked.
//   ayudante ruta-legada   prints {"acp": GetACP(), "ruta": LauncherAPI::obtener_ruta_gta()} for
//                          the "config.json" of the working directory.
#include <cstdio>
#include <string>

#include <windows.h>

#include <nlohmann/json.hpp>

#include "launcher/api/launcher_api.h"

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "ruta-legada") {
        zenth::LauncherAPI api(nullptr, zenth::OpcionesLauncher{});
        const nlohmann::json salida = {{"acp", GetACP()}, {"ruta", api.obtener_ruta_gta()}};
        std::printf("%s\n", salida.dump().c_str());
        return 0;
    }
    return 2;
}
