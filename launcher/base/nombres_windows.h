// Names Windows does not keep as written: it drops trailing dots and spaces ("clave.pem." opens
// "clave.pem"), reads "nombre:otro" as a stream of "nombre", and takes device names for devices in
// every folder (CON, PRN, AUX, NUL, COM0-9, LPT0-9, also with the superscript digits, CONIN$,
// CONOUT$), in any case and with any extension ("nul.txt", "con .x"). One rule for every place that
// must refuse such names: the local server, the administrators' tool, the scan's reader.
#pragma once

#include <string_view>

namespace zenth {

// `nombre` is one path segment in UTF-8, extension included.
bool es_nombre_de_dispositivo(std::string_view nombre);

// True when Windows would open or write something other than the segment's own name.
bool nombre_reescrito_por_windows(std::string_view segmento);

}  // namespace zenth
