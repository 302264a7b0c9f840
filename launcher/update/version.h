// The version check's decision, apart from the request that feeds it.
#pragma once

#include <nlohmann/json.hpp>

namespace zenth::actualizacion {

// The version-check record for an answer that is a JSON object: an update whenever `version` is
// not exactly the text of the running version (inequality, not order), with `url` and `version` as
// received and null when absent.
nlohmann::json resultado_version(const nlohmann::json& respuesta);

}  // namespace zenth::actualizacion
