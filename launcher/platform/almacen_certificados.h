// The system's own trust store for libcurl transfers, used whenever the deployment names no PEM
// bundle of its own.
#pragma once

#include <curl/curl.h>

namespace zenth::plataforma {

// Makes the handle trust the roots the system trusts: on Linux the bundle libcurl was built with
// (the distribution's), on Windows the certificate store, so that roots an administrator or a
// security product installed count as they do for every other Windows program. Owns the handle's
// CURLOPT_SSL_OPTIONS: callers set no other bits there.
void confiar_en_almacen_del_sistema(CURL* easy);

}  // namespace zenth::plataforma
