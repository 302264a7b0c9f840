#include "launcher/update/script.h"

namespace zenth::actualizacion {
namespace {

// cmd reads "%" in a batch file as the start of a variable reference; "%%" is a literal "%".
std::string escapar_porcentajes(std::string_view ruta) {
    std::string salida;
    salida.reserve(ruta.size());
    for (char c : ruta) {
        if (c == '%') salida += '%';
        salida += c;
    }
    return salida;
}

}  // namespace

std::string script_actualizacion_lotes(std::string_view nuevo, std::string_view exe, std::string_view propio) {
    const std::string n = escapar_porcentajes(nuevo);
    const std::string e = escapar_porcentajes(exe);
    const std::string s = escapar_porcentajes(propio);
    const std::string lineas[] = {
        "",
        "@echo off",
        "echo [ACTUALIZACIÓN] Actualizando el launcher de Zenth Roleplay...",
        ":loop",
        "REM Intentamos borrar o sobrescribir hasta que el proceso anterior libere el archivo",
        "move /y \"" + n + "\" \"" + e + "\" > nul 2>&1",
        "if errorlevel 1 (",
        "    timeout /t 1 /nobreak > nul",
        "    goto loop",
        ")",
        "start \"\" \"" + e + "\"",
        "del \"" + s + "\"",
    };
    std::string script;
    for (const auto& linea : lineas) script += linea + "\r\n";
    return script;
}

std::string comillas_sh(std::string_view texto) {
    std::string salida = "'";
    for (char c : texto) {
        if (c == '\'')
            salida += "'\\''";
        else
            salida += c;
    }
    salida += '\'';
    return salida;
}

std::string script_actualizacion_sh(std::string_view nuevo, std::string_view exe) {
    const std::string n = comillas_sh(nuevo);
    const std::string e = comillas_sh(exe);
    // The script runs in a session of its own with /dev/null as its standard streams, so the new
    // launcher started in the background outlives it without a terminal to hang up on it.
    return "#!/bin/sh\n"
           "echo '[ACTUALIZACIÓN] Actualizando el launcher de Zenth Roleplay...'\n"
           "# Retry until the previous launcher lets go of its executable.\n"
           "until mv -f -- " +
           n + " " + e +
           " >/dev/null 2>&1; do\n"
           "    sleep 1\n"
           "done\n" +
           e +
           " </dev/null >/dev/null 2>&1 &\n"
           "rm -f -- \"$0\"\n";
}

}  // namespace zenth::actualizacion
