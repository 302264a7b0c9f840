// What the test's own process holds: open files (descriptors on POSIX, handles on Windows) and the
// peak of its resident memory.
#pragma once

#include <cstddef>
#include <optional>

namespace zenth::pruebas {

// POSIX: the entries of /proc/self/fd; Windows: GetProcessHandleCount.
std::size_t archivos_abiertos();
// The most resident memory the process has held, in KiB (VmHWM; PeakWorkingSetSize); nothing where
// the system does not tell.
std::optional<std::size_t> memoria_pico_kb();

}  // namespace zenth::pruebas
