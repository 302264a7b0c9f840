// The page's half of the bridge: the script that gives the page `window.launcher`, and the
// handling of each call the page makes through it.
//
// The page calls window.launcher.<operation>(args...) and gets a Promise. The script posts
// {"id", "op", "args"} through the window's page-to-launcher channel, with the post expression the
// platform's window gives (VentanaNativa::expresion_envio); atender_mensaje_pagina runs the operation
// on a thread of its own and answers by evaluating window.__zenth_responder(id, ok, value) in the
// page, through Ventana::evaluar_script, which is where every answer reaches the UI thread.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "launcher/base/origen.h"
#include "launcher/platform/ventana.h"

namespace zenth {

// Name of the message channel, for platforms whose channels are named.
inline constexpr const char* CANAL_PUENTE = "zenth";

// Script to inject before any script of the page. Defines window.launcher with one method per
// operation; any other name is also callable and is refused by the launcher, so that a mistaken
// or private name gives a rejected Promise rather than a TypeError. expresion_envio is the page's
// expression of the function that posts one text message to the launcher
// (`<expresion_envio>(mensaje)` sends it); while it names no function, every call is refused.
std::string script_puente(const std::vector<std::string>& operaciones, const std::string& expresion_envio);

// Runs one operation: the operation's JSON result, or an exception whose text tells the page what
// went wrong.
using Despachador = std::function<nlohmann::json(const std::string& operacion, const nlohmann::json& argumentos)>;

// Threads of the bridge that run the page's calls at once; the calls past them wait, in the order
// the page made them. Brief calls and long ones (despacho.h's Duracion) have a set each, so a page
// that floods a brief call (estado_servidor may wait 2 s) neither grows threads without bound nor
// keeps a repair, the monitor's loop, the folder dialog or the update from starting. Closing the
// launcher never waits: it runs on a thread of its own.
inline constexpr std::size_t LIMITE_LLAMADAS_BREVES = 4;
inline constexpr std::size_t LIMITE_LLAMADAS_LARGAS = 8;

// Handles one message from the page. Returns at once: the operation runs on a thread of the
// bridge (never the UI thread), calls overlap up to the limits above, and the answer goes back
// through ventana. A message without a numeric "id" cannot be answered and is dropped. The
// despachador and the window must outlive every call.
void atender_mensaje_pagina(const std::string& mensaje, const Despachador& despachador,
                            plataforma::Ventana& ventana);

}  // namespace zenth
