// `zenth-admin comprobar`: the launcher's pre-launch scan of a folder against a whitelist file,
// offline. The same rule functions as the scan (the whitelist fetch's reading of the answer,
// construir_whitelist, comprobar_entrada in map order with one path resolver for the pass, then
// buscar_archivo_no_autorizado), so the verdict is the one a player with that folder would get.
// Only the two player verifications are left out (they belong to the web service), and the folder
// is never written to (the scan would create the decoy file first; no rule reads it).
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tools/zenth_admin/lista_blanca.h"
#include "tools/zenth_admin/resultado.h"

namespace zenth::admin {

enum class Veredicto {
    superado,                // the page would show success
    whitelist_no_obtenida,   // "Error de Red": the answer is refused, false or empty
    whitelist_inutilizable,  // a bad row: the scan ends with a console line and no page message
    faltante,                // "Error de Integridad", missing files
    modificado,              // "Error de Integridad", modified files
    prohibido,               // "Modificación Detectada"
};

struct FalloEntrada {
    std::string clave;  // the whitelist key (lower-cased, as the scan holds it)
    bool faltante = false;
};

struct InformeComprobacion {
    Veredicto veredicto = Veredicto::superado;
    std::string titulo, mensaje;      // what the page shows (empty for a silent end)
    std::string detalle;              // why, for the administrator
    std::size_t entradas = 0;         // entries of the map
    std::size_t solo_existencia = 0;  // entries over the hashing limit, tested for existence
    std::vector<FalloEntrada>
        entradas_fallidas;          // every failing entry, in map order; the first decides
    std::string archivo_prohibido;  // the first unauthorised file the walk met
    std::vector<std::string> avisos;
    // The file is not UTF-8 or not JSON (truncated, say): the launcher would refuse it as a
    // network answer, and the tool reports it as bad input rather than a refused folder.
    bool respuesta_ilegible = false;
};

// `respuesta` is the file's bytes, read as the launcher reads the whitelist answer. Fails
// (SALIDA_ENTRADA) only when the folder is missing; every verdict, a refusal included, is a value
// (an unreadable file too: respuesta_ilegible, with what the player would see).
Resultado<InformeComprobacion> comprobar_carpeta(
    const std::filesystem::path& carpeta, const std::string& respuesta,
    const std::function<void(const Avance&)>& progreso = {});

// What the administrator reads on standard output; names from the folder or the file escaped.
std::string texto_informe(const InformeComprobacion& informe);

}  // namespace zenth::admin
