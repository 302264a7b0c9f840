// What the process leaves behind when it crashes: one report file in the support log's folder,
// named "fallo-AAAAMMDD-HHMMSS" (the UTC time of the crash) plus the platform's extension, and
// "-2", "-3"... before the extension when a report of the same second is already there.
//   POSIX: a text report (the signal's name, the launcher's version, the time, a backtrace),
//          written from the signal handler with async-signal-safe calls only.
//   Windows: a minidump (MiniDumpWriteDump), for an unhandled exception and for abort().
// The process then ends as crashed: killed by the same signal, or with the exception's code (abort:
// the C runtime's code 3).
// Neither holds a secret: the text report holds no memory at all, and every text given to
// ocultar_en_informe_fallo is overwritten in a minidump before the process ends.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zenth::plataforma {

// ".txt" or ".dmp".
const char* extension_informe_fallo();

// Installs the handlers for the life of the process, writing into `carpeta` (an existing plain
// folder, held open where the system allows it, so a later rename or link there changes nothing).
// `fecha_ultimo` ("AAAAMMDD-HHMMSS", empty when there is none) and `numero_ultimo` (1 for a name
// without "-N") name the newest report already there: a new report within that same second, or
// with the clock set back before it, takes that time and the next number instead, so that names
// always sort in the order the reports were written.
// Call once, from the main thread, before other threads start where possible. Returns the failure's
// text, or nullopt.
std::optional<std::string> instalar_informe_fallo(const std::filesystem::path& carpeta, std::string_view version,
                                                  std::string_view fecha_ultimo, unsigned numero_ultimo);

// Once the window (and so the web engine) exists: keeps the handlers first in line for every
// signal, above any the engine has put in place, and lets those see each signal before it is taken
// as a crash. Nothing where instalar_informe_fallo has not run or failed. Main thread, once.
void reafirmar_informe_fallo();

// Room for the crash handler on the calling thread once its stack has overflowed, for as long as
// the object lives: an alternate signal stack (POSIX; none is added where the thread already has
// one) or a larger stack guarantee (Windows). instalar_informe_fallo gives the calling thread its
// own; lanzar_hilo_independiente gives one to each thread it starts.
class PilaParaFallos {
public:
    PilaParaFallos();
    ~PilaParaFallos();
    PilaParaFallos(const PilaParaFallos&) = delete;
    PilaParaFallos& operator=(const PilaParaFallos&) = delete;

private:
    void* pila_ = nullptr;
};

// Text that must never reach a report (the launcher key, the device identifier). Safe from any
// thread; at most a handful are kept, each of 8 to 255 bytes.
void ocultar_en_informe_fallo(std::string_view secreto);

}  // namespace zenth::plataforma
