// Start-up: from the executable's folder to the window's event loop.
#pragma once

namespace zenth {

// The program's entry. Returns the process's exit code once the window has closed.
int arrancar_launcher();

}  // namespace zenth
