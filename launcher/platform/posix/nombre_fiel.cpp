/*
 * Answers nullopt for every path, without looking at it.
 */
#include "launcher/platform/nombre_fiel.h"

namespace zenth::plataforma {

std::optional<std::string> motivo_nombre_reescrito(const std::filesystem::path&) { return std::nullopt; }

}  // namespace zenth::plataforma
