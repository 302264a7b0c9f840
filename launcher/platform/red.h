// Process-wide preparation for network I/O.
#pragma once

namespace zenth::plataforma {

// Makes a write to a connection that the peer has closed fail with an error instead of ending the
// process (POSIX raises SIGPIPE by default). Idempotent, cheap after the first call, any thread.
void preparar_red();

}  // namespace zenth::plataforma
