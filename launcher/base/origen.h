// The origin rules the bridge and both windows share: which origin an address has, and whether an
// address belongs to one.
#pragma once

#include <string>
#include <string_view>

namespace zenth {

// "scheme://host[:port]" of an absolute URL, lower case; "" when it has none. The window takes
// messages only from pages of the launcher's own origin.
std::string origen_url(std::string_view url);

// Does the address belong to the origin (letter case aside)? "http://127.0.0.1:8080" must be
// followed by the end, a path, a query or a fragment, so that "http://127.0.0.1:80801" does not
// pass. No address belongs to an empty origin.
bool es_del_origen(std::string_view uri, std::string_view origen);

// Is the address a data: one (letter case of the scheme aside)?
bool es_direccion_de_datos(std::string_view uri);

// Are both the same data: address, as a browser may rewrite one (the scheme's letter case, tabs and
// line breaks dropped, characters percent-encoded or not, the hex digits' case)? A data: address
// has no origin to compare, only its content.
bool misma_direccion_de_datos(std::string_view a, std::string_view b);

}  // namespace zenth
