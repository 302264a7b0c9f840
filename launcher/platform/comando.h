// Running a short command and capturing what it prints.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace zenth::plataforma {

struct SalidaComando {
    bool iniciado = false;   // the program could be started
    bool agotado = false;    // it outlived the bound and was killed
    int codigo_salida = -1;  // its exit code when it ended by itself; -1 when a signal ended it
    std::string salida;      // what it wrote to standard output (standard error is discarded)
};

// Runs argumentos[0] (looked up in PATH) with the other elements as its arguments, standard input
// empty, no window. Waits at most `limite` for it to end; past that the process and everything it
// started are killed and reaped, and `agotado` is set. Never throws; any thread.
SalidaComando ejecutar_comando(const std::vector<std::string>& argumentos, std::chrono::milliseconds limite);

// The command that prints one header line and then the machine's UUID on the second line: on
// Windows "wmic csproduct get uuid" through "cmd.exe /d /c", both by their full system path (empty
// when the system folder is unknown: nothing is run); on POSIX the UUID from
// /sys/class/dmi/id/product_uuid when readable, else /etc/machine-id.
std::vector<std::string> comando_uuid_maquina();

// The machine's UUID in the form that command prints, as if it had been run with `limite`. On
// Windows the UUID comes from WMI itself (the data wmic reads), and the command runs only when WMI
// gives no answer; on POSIX the command runs.
SalidaComando consultar_uuid_maquina(std::chrono::milliseconds limite);

}  // namespace zenth::plataforma
