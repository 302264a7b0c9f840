// What every zenth-admin command returns: a value or a failure with its exit code. Failures travel
// as values; main() turns them into a line on standard error and the process's exit code.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace zenth::admin {

// Exit codes, as the help text and docs/administradores.md document them.
inline constexpr int SALIDA_CORRECTA = 0;
inline constexpr int SALIDA_NO_PASA =
    1;                                // comprobar: the scan would refuse; verificar: bad signature
inline constexpr int SALIDA_USO = 2;  // unknown command or option, missing argument
inline constexpr int SALIDA_ENTRADA =
    3;  // missing or unreadable input, malformed data, wrong key, cannot write

struct Error {
    int codigo = SALIDA_ENTRADA;
    std::string mensaje;
};

template <class T>
class Resultado {
  public:
    Resultado(T valor) : v_(std::move(valor)) {}
    Resultado(Error error) : v_(std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    const T& valor() const { return std::get<0>(v_); }
    T& valor() { return std::get<0>(v_); }
    const Error& error() const { return std::get<1>(v_); }

  private:
    std::variant<T, Error> v_;
};

}  // namespace zenth::admin
