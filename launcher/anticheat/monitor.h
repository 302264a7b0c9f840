// The in-game monitor's own rules: the whitelist it keeps for its whole life and the folder tests of
// one cycle. The loop itself (flag, sleep, game test, re-verification) is
// LauncherAPI::bucle_monitoreo_activo, in api/monitor.cpp.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "launcher/anticheat/politica.h"

namespace zenth::anticheat {

// The whitelist map a monitor keeps, from the fetched `data` (lower-cased form). A failed or empty
// fetch gives an empty map. So do rows that cannot make a map: the game has already started, so the
// monitor goes on guarding it as it does without a whitelist (the walk then counts every restricted
// file), after one "[ERROR] " line.
MapaWhitelist whitelist_del_monitor(const std::optional<json>& datos);

// The folder tests of one cycle, in order: the decoy file, the hash pass (only with a non-empty
// map, entries in map order, files over the hashing limit only tested for existence), the walk for
// unauthorised files. Returns the message of the first finding, or nothing when the folder is clean.
// The caller has checked that the folder exists.
//
// The tests run beside the game, every cycle, so they take one thread of their own at background
// priority for the processor and the disk (plataforma::pasar_hilo_a_segundo_plano), never the
// scan's pool: the game keeps its cores and its loads. The calling thread waits for it; a failure
// on that thread is thrown again on the calling one. `en_el_hilo`, when given, is called on that
// thread before the tests.
std::optional<std::string> inspeccionar_carpeta_en_partida(const std::filesystem::path& carpeta_juego,
                                                           const MapaWhitelist& whitelist,
                                                           const std::function<void()>& en_el_hilo = {});

}  // namespace zenth::anticheat
