// The launcher's half of the bridge: the page's calls of LauncherAPI by operation name, with
// positional arguments and JSON results. Knows nothing of how a call travels; pagina.h carries
// them between the page and this half.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace zenth {

class LauncherAPI;

// A call the bridge refuses before it reaches the object: unknown or private name, wrong number
// or type of arguments.
struct ErrorPuente : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Runs one operation with the page's arguments (a JSON array) and returns its result as JSON:
// record -> object, pair -> array of two, boolean, text, no value -> null. Throws ErrorPuente for a
// refused call and lets the operation's own uncaught errors through; the caller turns both into a
// rejected promise.
nlohmann::json despachar(LauncherAPI& api, const std::string& operacion, const nlohmann::json& argumentos);

// The checks despachar makes before it calls anything: the page's arguments matched against the
// operation's parameters, one value per parameter, left-out texts as "", a null only where the
// parameter allows it (then nullopt). Throws ErrorPuente for a refused call. Touches nothing, so
// hostile input can be thrown at it freely.
std::vector<std::optional<std::string>> decodificar_argumentos(const std::string& operacion,
                                                               const nlohmann::json& argumentos);

// How long a call may hold the bridge's thread that runs it.
enum class Duracion {
    breve,  // bounded by its own time-outs: at most some seconds (unknown names too)
    larga,  // may take minutes or hours: a dialog waiting for the player, the repair's downloads,
            // the monitor's loop for a whole game, the update's download
    cierre,  // ends the process
};
Duracion duracion_operacion(const std::string& operacion);

// Names of every operation the page can reach, in declaration order.
const std::vector<std::string>& operaciones_publicas();

}  // namespace zenth
