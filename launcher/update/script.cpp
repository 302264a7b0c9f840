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

std::string motivo_descarga_perdida() {
    return "No se pudo reemplazar el launcher: el archivo descargado ya no existe; un antivirus puede "
           "haberlo puesto en cuarentena. Se mantiene el launcher anterior.";
}

std::string motivo_ejecutable_ocupado(int intentos) {
    return "No se pudo reemplazar el launcher: el ejecutable estuvo en uso durante " + std::to_string(intentos) +
           " intentos. Se mantiene el launcher anterior.";
}

std::string script_actualizacion_lotes(const RutasScript& rutas, int intentos) {
    const std::string n = escapar_porcentajes(rutas.nuevo);
    const std::string e = escapar_porcentajes(rutas.exe);
    const std::string s = escapar_porcentajes(rutas.propio);
    const std::string r = escapar_porcentajes(rutas.registro);
    const std::string t = escapar_porcentajes(rutas.espera);
    // Jumps rather than a parenthesised block: cmd reads a block whole before running any of it,
    // and a reason's text inside one would be one more thing for it to parse. The move is judged
    // by the download being gone, not by its exit code: Wine's "move" of a missing file reports
    // success.
    const std::string lineas[] = {
        "",
        "@echo off",
        "echo [ACTUALIZACIÓN] Actualizando el launcher de Zenth Roleplay...",
        "set intentos=0",
        ":loop",
        "REM Intentamos borrar o sobrescribir hasta que el proceso anterior libere el archivo",
        "if not exist \"" + n + "\" goto perdida",
        "move /y \"" + n + "\" \"" + e + "\" > nul 2>&1",
        "if not exist \"" + n + "\" goto arrancar",
        "set /a intentos+=1",
        "if %intentos% geq " + std::to_string(intentos) + " goto ocupado",
        t + " > nul",
        "goto loop",
        ":perdida",
        "echo " + motivo_descarga_perdida() + "> \"" + r + "\"",
        "goto arrancar",
        ":ocupado",
        "echo " + motivo_ejecutable_ocupado(intentos) + "> \"" + r + "\"",
        ":arrancar",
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

std::string script_actualizacion_sh(const RutasScript& rutas, int intentos) {
    const std::string n = comillas_sh(rutas.nuevo);
    const std::string e = comillas_sh(rutas.exe);
    const std::string r = comillas_sh(rutas.registro);
    // The script runs in a session of its own with /dev/null as its standard streams, so the
    // launcher started in the background outlives it without a terminal to hang up on it.
    return "#!/bin/sh\n"
           "echo '[ACTUALIZACIÓN] Actualizando el launcher de Zenth Roleplay...'\n"
           "# Retry while the previous launcher holds its executable, a bounded number of times.\n"
           "intentos=0\n"
           "until mv -f -- " + n + " " + e + " >/dev/null 2>&1; do\n"
           "    if [ ! -e " + n + " ]; then\n"
           "        printf '%s' " + comillas_sh(motivo_descarga_perdida()) + " > " + r + "\n"
           "        break\n"
           "    fi\n"
           "    intentos=$((intentos + 1))\n"
           "    if [ \"$intentos\" -ge " + std::to_string(intentos) + " ]; then\n"
           "        printf '%s' " + comillas_sh(motivo_ejecutable_ocupado(intentos)) + " > " + r + "\n"
           "        break\n"
           "    fi\n"
           "    " + rutas.espera + "\n"
           "done\n" +
           e + " </dev/null >/dev/null 2>&1 &\n"
           "rm -f -- \"$0\"\n";
}

}  // namespace zenth::actualizacion
