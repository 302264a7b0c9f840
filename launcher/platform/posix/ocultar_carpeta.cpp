// POSIX has no hidden attribute, and renaming the folder to a dot name would break whatever
// expects "backup_original" by name. The nearest meaning, and the one Samba and Wine use to carry
// DOS attributes on Linux file systems:
//  - read-only is the absence of the owner's write permission, so clearing it gives the owner
//    write permission (nothing else of the mode changes);
//  - the attribute word is recorded in the "user.DOSATTRIB" extended attribute in the legacy
//    text form both of them read, "0x2" (FILE_ATTRIBUTE_HIDDEN alone: read-only, system and
//    archive are cleared, as SetFileAttributesW with that value would).
// File systems without user extended attributes (or that refuse them) keep only the permission
// change; that refusal is silent, like a refused SetFileAttributesW. A symbolic link is left alone:
// it may point outside the launcher's folder, and a link has no attributes of its own here.
#include "launcher/platform/ocultar_carpeta.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <sys/xattr.h>

namespace zenth::plataforma {

namespace {
constexpr const char* XATTR_DOS = "user.DOSATTRIB";
constexpr const char* ATRIBUTO_OCULTO = "0x2";
}  // namespace

std::optional<std::string> ocultar_carpeta(const std::filesystem::path& ruta) {
    struct stat st{};
    if (lstat(ruta.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return std::nullopt;

    if ((st.st_mode & S_IWUSR) == 0) chmod(ruta.c_str(), (st.st_mode & 07777) | S_IWUSR);

    if (setxattr(ruta.c_str(), XATTR_DOS, ATRIBUTO_OCULTO, std::strlen(ATRIBUTO_OCULTO), 0) != 0 &&
        errno == ENOSYS) {
        return std::string(std::strerror(ENOSYS));
    }
    return std::nullopt;
}

}  // namespace zenth::plataforma
