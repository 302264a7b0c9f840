// Removing a file the way the player's desktop does: into the wastebasket, where it can be taken
// back, rather than gone for good.
#pragma once

#include <filesystem>

namespace zenth::plataforma {

enum class DestinoBorrado {
    papelera,  // in the trash (Recycle Bin), whole, under a name of its own
    borrado,   // gone for good: the volume has no usable trash, or the entry was a link
    fallido,   // still in place: in use, refused, vanished, or a folder
};

// Moves one file to the trash. Linux: the freedesktop.org trash of its volume ($XDG_DATA_HOME/Trash,
// else ~/.local/share/Trash, for the home's file system; $topdir/.Trash/$uid or $topdir/.Trash-$uid
// for any other), never overwriting anything already in it and never using a trash folder that is
// a link or belongs to someone else. Windows: the shell's Recycle Bin, silently. Where no trash can
// take the file it is deleted as before. A symbolic link or junction is removed as itself, never
// its target, and never sent to the trash; a folder is never touched. Never throws.
DestinoBorrado mover_a_papelera(const std::filesystem::path& ruta) noexcept;

}  // namespace zenth::plataforma
