#include "launcher/platform/almacen_certificados.h"

namespace zenth::plataforma {

// Our libcurl is built with no bundle of its own: without the native store it would trust nothing.
// OpenSSL does the handshake; the roots come from the current user's and the machine's stores.
void confiar_en_almacen_del_sistema(CURL* easy) {
    curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(easy, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
}

}  // namespace zenth::plataforma
