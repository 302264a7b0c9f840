// Starting another program and leaving it to run on its own.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace zenth::plataforma {

// Starts `programa` with exactly one argument, in the launcher's working directory, and returns
// once it has been started: nothing waits for it, nothing of it is kept, and it goes on running
// after the launcher ends. nullopt when it started; otherwise the error text (program missing, not
// executable, no resources...).
std::optional<std::string> iniciar_proceso_independiente(const std::filesystem::path& programa,
                                                         const std::string& argumento);

}  // namespace zenth::plataforma
