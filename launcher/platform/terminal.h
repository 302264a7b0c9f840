// The console of a command-line tool: whether standard error is a terminal, so that a progress line
// may be rewritten in place, and UTF-8 output on consoles that must be told so; and the console a
// windowed program was started from.
#pragma once

namespace zenth::plataforma {

// True when standard error goes to an interactive terminal (not a file or a pipe).
bool error_es_terminal() noexcept;

// Makes the console show the UTF-8 text the tool writes, and has standard output and error
// carry the bytes written as they are: a whitelist written to standard output is the same file
// as one written with --salida, with "\n" line ends, on every system. Nothing to do where
// terminals speak UTF-8 and streams have no text mode.
void preparar_consola_utf8() noexcept;

// For a windowed program, which gets no console of its own: started from a console, with no
// standard handles of its own, its standard output and error go to that console. Handles the
// parent passed (a redirection, a pipe) are kept as they are; without either, nothing changes.
void usar_consola_del_padre() noexcept;

}  // namespace zenth::plataforma
