// Listing one folder with the kind of each entry, as the walks over the game folder need it.
#pragma once

#include <filesystem>
#include <vector>

namespace zenth::plataforma {

struct EntradaCarpeta {
    std::filesystem::path ruta;  // the folder joined with the entry's name as listed
    bool carpeta = false;        // a folder, links followed: a link to a folder counts, a dangling link does not
    bool enlace = false;         // a link in its own right, as es_enlace (enlaces.h) tells it
};

// Every entry of the folder but "." and "..", in the order the system lists them. A folder that
// cannot be listed gives nothing; an error on the way ends the listing with what came before it.
// Windows hands each entry's attributes over with the listing, so only links (rare in a game
// folder) cost a query of their own there. Never throws.
std::vector<EntradaCarpeta> listar_carpeta(const std::filesystem::path& carpeta) noexcept;

}  // namespace zenth::plataforma
