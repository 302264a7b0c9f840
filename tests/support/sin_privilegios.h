// Running a piece of a test without root's power over file permissions.
//
// Tests run as root, and root reads, lists and writes anything whatever its mode, so chmod alone
// cannot make a file unreadable or a folder unlistable. On Linux the capabilities that grant that
// power are held per thread: this runs `cuerpo` on a thread of its own that has dropped them, so
// the kernel applies the modes to it as to any user, while the rest of the test keeps them.
#pragma once

#include <functional>

namespace zenth::pruebas {

// Runs cuerpo on a fresh thread without CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH and CAP_FOWNER and
// waits for it. Exceptions from cuerpo are rethrown here. For a process that is not root it
// simply runs cuerpo on that thread.
void sin_privilegios_de_archivos(const std::function<void()>& cuerpo);

}  // namespace zenth::pruebas
