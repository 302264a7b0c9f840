// The system's certificate store trusting a test's throw-away CA for a while: for the cases where
// the launcher trusts that store (CA_CERTIFICADOS empty), which a test otherwise can only see
// refuse its servers.
//
//     const auto motivo = pruebas::con_ca_en_el_almacen(web->ca_pem(), [&] {
//         ... requests with CA_CERTIFICADOS empty, which now trust web's certificate ...
//     });
//     if (!motivo.empty()) GTEST_SKIP() << motivo;
//
// Windows: the CA goes into the current user's Root store in the registry, the one Windows' own
// programs trust for that user, and comes out again once cuerpo returns. Wine builds a program's
// root store once, the first time the program opens it, so only processes started inside cuerpo
// see the change (and, once it is out, processes started after). On a real Windows machine that
// store takes new roots only through the system's own prompt to the user: the case is for Wine.
// POSIX: the system store is Debian's bundle, one file every program on the machine reads, which a
// test must never change. cuerpo runs on a thread of its own in a private mount namespace where
// that path shows the bundle plus the CA; only that thread and the processes it starts see it, and
// it is gone when the thread ends. That needs the right to mount (root).
#pragma once

#include <functional>
#include <string>

namespace zenth::pruebas {

// Runs cuerpo while the store trusts ca_pem (one PEM certificate) and waits for it. Returns ""
// when cuerpo ran, else why the store could not be given the CA (cuerpo did not run).
std::string con_ca_en_el_almacen(const std::string& ca_pem, const std::function<void()>& cuerpo);

}  // namespace zenth::pruebas
