// Finding the file of a whitelist entry as Windows would find it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zenth::anticheat {

// The file of a whitelist entry: the game folder joined with the key, whose forward slashes are
// separators. Windows ignores letter case, but players run the game under Wine on file systems
// that do not, where the key "data/gta.dat" has to find "Data/GTA.dat". So when the path as
// written does not exist, each component is matched against its folder's listing ignoring case
// (minusculas on both sides), as Wine does: the name written exactly so is tried first, then the
// names that differ only in case, in byte order. Where two such folders exist side by side
// ("data" and "Data", which Windows would hold as one), a variant that leads nowhere gives way to
// the next, so the entry is found in either.
//
// Empty components are ignored, so a key that starts with a slash still names a file inside the
// game folder. resolver() returns the path of an existing file, or the path as written when none
// matches; the caller tests existence as usual. File-system errors never throw.
//
// A resolver remembers the folder listings it reads, so that a pass over a few thousand entries
// lists each folder once: make one per pass (a hash pass, a monitor cycle), not one for good. The
// path as written, and each exact name, are always tested afresh.
class ResolutorRutas {
public:
    explicit ResolutorRutas(std::filesystem::path carpeta_juego) : carpeta_(std::move(carpeta_juego)) {}
    std::filesystem::path resolver(std::string_view clave);
    // The path as written: the game folder joined with the key's components. resolver() gives it
    // whenever something exists there.
    std::filesystem::path ruta_escrita(std::string_view clave) const;

private:
    // Names of one folder by their lower-cased form, each list in byte order.
    using Listado = std::unordered_map<std::string, std::vector<std::pair<std::string, std::filesystem::path>>>;
    const Listado& listado(const std::filesystem::path& carpeta);
    std::vector<std::filesystem::path> candidatos(const std::filesystem::path& carpeta, std::string_view nombre);
    std::optional<std::filesystem::path> resolver_desde(const std::filesystem::path& actual,
                                                        const std::vector<std::string_view>& partes, std::size_t k);

    std::filesystem::path carpeta_;
    std::unordered_map<std::filesystem::path::string_type, Listado> listados_;
};

// One entry on its own: ResolutorRutas(carpeta_juego).resolver(clave).
std::filesystem::path resolver_ruta_entrada(const std::filesystem::path& carpeta_juego, std::string_view clave);

}  // namespace zenth::anticheat
