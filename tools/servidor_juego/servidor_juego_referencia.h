// Reference game server: answers the SA-MP client's UDP query (information 'i' and ping 'p') on
// loopback with values it is given, so that the demo shows a live status and the tests have a real
// peer. A development tool; the launcher never links it. It plays no game.
//
//     referencia::ServidorJuegoReferencia s;     // listening on 127.0.0.1, a free port
//     s.establecer_datos({.nombre = "Zenth", .jugadores = 12, .maximo = 500});
//     ... the launcher asks 127.0.0.1:s.puerto() ...
//     s.esperar_consultas('i', 1);
//
// Faults on demand: silence, answers altered byte by byte, answers sent from another loopback
// address. All methods are safe from any thread; the destructor stops it.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zenth::referencia {

// What the server says about itself. Texts in UTF-8; they travel in Windows-1252.
struct DatosServidorJuego {
    std::string nombre = "Zenth Roleplay";
    int jugadores = 12;
    int maximo = 500;
    std::string modo = "Roleplay";
    std::string idioma = "Español";
    bool contrasena = false;
};

// The information answer to a query, as a SA-MP server builds it: the query's 11-byte header, then
// the values. Counts are written as given (cut to 16 bits), so a test can send nonsense.
std::string respuesta_informacion(std::string_view consulta, const DatosServidorJuego& datos);

class ServidorJuegoReferencia {
public:
    struct Opciones {
        std::array<std::uint8_t, 4> direccion{127, 0, 0, 1};
        int puerto = 0;  // 0: a free port
        // Answers leave from this other address (a port of its own) instead of the one asked.
        std::optional<std::array<std::uint8_t, 4>> responder_desde = std::nullopt;
    };

    ServidorJuegoReferencia();
    explicit ServidorJuegoReferencia(Opciones opciones);
    ~ServidorJuegoReferencia();
    ServidorJuegoReferencia(const ServidorJuegoReferencia&) = delete;
    ServidorJuegoReferencia& operator=(const ServidorJuegoReferencia&) = delete;

    int puerto() const;
    void establecer_datos(DatosServidorJuego datos);
    // Called for every query before its answer is made; lets the program re-read its values.
    void al_consultar(std::function<void(ServidorJuegoReferencia&)> antes);

    // Receives each query and the answer it would get; returns the bytes to send, or nullopt to
    // stay silent. Empty: normal answers.
    using Alteracion = std::function<std::optional<std::string>(std::string_view consulta, std::string respuesta)>;
    void alterar_respuestas(Alteracion alteracion);
    void callar(bool callado);

    // Well-formed queries received so far with this opcode, answered or not.
    int consultas(char opcode) const;
    bool esperar_consultas(char opcode, int n, std::chrono::milliseconds limite = std::chrono::seconds(10)) const;

    void detener();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace zenth::referencia
