// The curl command-line tool as a test's HTTP client: a real client that owes nothing to the
// launcher's, run as a Linux program (programa_linux.h) from either build. It says exactly what it
// met: an answer, a body shorter than announced (exit code 18), a connection reset (56)...
//
//     auto r = pruebas::pedir_con_curl(ca, {url}, {"Range: bytes=10-"});
//     EXPECT_EQ(r.estado, 206);
//     EXPECT_EQ(r.cabecera("Content-Range"), "bytes 10-99/100");
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zenth::pruebas {

struct RespuestaCurl {
    int codigo = -1;       // curl's exit code; -1: it did not end in time
    int estado = 0;        // the last answer's status (0: none)
    std::string version;   // the last answer's HTTP version: "1.1", "2"
    int conexiones = 0;    // connections curl opened for all the transfers
    std::vector<std::pair<std::string, std::string>> cabeceras;  // the last answer's
    std::vector<std::string> cuerpos;                            // each transfer's body, as received
    std::string errores;                                         // what curl printed on stderr

    // The last answer's header of that name (case-insensitive).
    std::optional<std::string> cabecera(std::string_view nombre) const;
    const std::string& cuerpo() const { return cuerpos.back(); }
};

// Whether the tool can run here (installed, on Linux or under Wine).
bool hay_curl();

// Fetches the addresses in order, in one curl run (so over kept-alive connections where the server
// keeps them), trusting exactly the CA file, with the extra request headers. opciones: more curl
// arguments ("--http1.1", "--http2"...); by default curl's own choice (HTTP/2 where the server
// offers it). No decompression is asked for.
RespuestaCurl pedir_con_curl(const std::filesystem::path& ca, const std::vector<std::string>& urls,
                             const std::vector<std::string>& cabeceras = {},
                             const std::vector<std::string>& opciones = {});

}  // namespace zenth::pruebas
