// Fuzz entries: one function per target, each taking arbitrary bytes. The libFuzzer programs
// (principal.cpp, one per target) and the regression test that replays every kept input
// (tests/fiabilidad) call the same functions, so a crasher found once stays fixed.
//
// Besides not crashing, each entry checks properties of what it computed; a broken property prints
// what broke to stderr and aborts, which libFuzzer keeps as a crash like any other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zenth::fuzz {

using Entrada = int (*)(const std::uint8_t* datos, std::size_t tamano);

struct Objetivo {
    std::string_view nombre;  // also the folder of its inputs: fuzz/regresiones/<nombre>/
    Entrada entrada;
};

// settings file bytes: analizar_configuracion, and a save of what it read reads back the same.
int configuracion(const std::uint8_t* datos, std::size_t tamano);
// legacy settings file bytes: ANSI decoding (and back, byte for byte), analizar_configuracion_legada.
int configuracion_legada(const std::uint8_t* datos, std::size_t tamano);
// any JSON as the whitelist's `data`: construir_whitelist in both forms, then the file predicates
// on every key.
int whitelist(const std::uint8_t* datos, std::size_t tamano);
// a message from the page: atender_mensaje_pagina with the bridge's argument decoding; only
// operations without side effects are really run.
int puente(const std::uint8_t* datos, std::size_t tamano);
// the output of the machine-UUID command: hwid_de_salida.
int hwid(const std::uint8_t* datos, std::size_t tamano);
// the form and download-path encoders, the https address parser and the folder normaliser.
int codificacion(const std::uint8_t* datos, std::size_t tamano);
// literal_json (and the settings writer's cadena_json_ascii): the literal parses back to the input,
// invalid UTF-8 read as U+FFFD.
int literal_json(const std::uint8_t* datos, std::size_t tamano);

// a datagram as the game server's answer to the status query (leer_informacion, es_eco_ping), and as
// "ip:port" for direccion_servidor.
int consulta_samp(const std::uint8_t* datos, std::size_t tamano);
// an answer's header lines as a server may send them: web::curl::Cabeceras, which counts only the
// final answer's and never changes once complete.
int cabeceras_http(const std::uint8_t* datos, std::size_t tamano);

const std::vector<Objetivo>& objetivos();

[[noreturn]] void incumplido(std::string_view objetivo, const std::string& detalle);

}  // namespace zenth::fuzz
