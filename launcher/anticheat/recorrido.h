// The one walk over the game folder, shared by the scan, the monitor and the repair.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace zenth::anticheat {

struct EntradaRecorrido {
    std::filesystem::path ruta;      // the root joined with the relative path
    std::filesystem::path relativa;  // relative to the root
    std::string nombre;              // the bare name as listed, in its own case (POSIX: its bytes)
    // A symbolic link (or junction) seen as the link itself: to a file, to nothing, or to a folder
    // that the walk does not enter. A caller that deletes must delete the link, never its target.
    bool es_enlace = false;
};

// Visits every file below `raiz`, top-down: a folder's own files, in the order the file system
// lists them, before the files of its subfolders, each subfolder walked whole before the next.
// Hidden entries are included. Links to folders are not entered: such a link is neither walked
// nor visited. Everything else that is not a folder (a file, a link to a file, a dangling link) is
// visited. A folder that cannot be listed, and an entry that vanishes on the way, are passed over
// without a word.
//
// A folder's listing is complete before its first file is visited, so a visitor may delete the
// file it is given. Returning false from the visitor ends the walk at once. The walk itself never
// throws; an exception from the visitor reaches the caller. Returns false when stopped early.
bool recorrer_archivos(const std::filesystem::path& raiz,
                       const std::function<bool(const EntradaRecorrido&)>& visitante);

}  // namespace zenth::anticheat
