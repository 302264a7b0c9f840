#include "launcher/platform/papelera.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "launcher/platform/borrado.h"

namespace zenth::plataforma {

namespace fs = std::filesystem;

namespace {

// Room for the ".trashinfo" that the info entry adds to a name of at most NAME_MAX bytes.
constexpr std::size_t LARGO_MAXIMO_NOMBRE = 255 - 10;
// Past this many taken names the trash is treated as unusable rather than searched for ever.
constexpr int INTENTOS_NOMBRE = 1000;

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(Descriptor&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    Descriptor& operator=(Descriptor&& o) noexcept {
        if (this != &o) {
            if (fd_ >= 0) ::close(fd_);
            fd_ = o.fd_;
            o.fd_ = -1;
        }
        return *this;
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_;
};

// A folder inside `padre` that is really a folder (a link there is refused, not followed) and
// belongs to this user, made with mode 0700 when missing. Another user's folder under a shared
// volume's .Trash-$uid name would hand them what is trashed into it.
Descriptor carpeta_propia(int padre, const char* nombre) {
    if (::mkdirat(padre, nombre, 0700) != 0 && errno != EEXIST) return Descriptor();
    Descriptor fd(::openat(padre, nombre, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return Descriptor();
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return Descriptor();
    return fd;
}

// Path values are stored with every byte outside the unreserved set and "/" percent-encoded, so
// that any name the file system allows (spaces, line feeds, bytes that are not UTF-8) survives.
std::string escapar_ruta(const std::string& bytes) {
    static const char* const HEX = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : bytes) {
        const bool tal_cual = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                              c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
        if (tal_cual) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 0x0F];
        }
    }
    return out;
}

std::string fecha_local() {
    const std::time_t ahora = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&ahora, &tm);
    char texto[32];
    std::strftime(texto, sizeof texto, "%Y-%m-%dT%H:%M:%S", &tm);
    return texto;
}

// The n-th name tried for `nombre` in the trash: the name itself, then "stem.2.ext", "stem.3.ext"...
// cut to fit beside ".trashinfo", never inside a UTF-8 sequence.
std::string nombre_en_papelera(const std::string& nombre, int n) {
    std::string base = nombre;
    std::string extension;
    const auto punto = nombre.rfind('.');
    if (punto != std::string::npos && punto > 0 && nombre.size() - punto <= 16) {
        base = nombre.substr(0, punto);
        extension = nombre.substr(punto);
    }
    const std::string sufijo = n > 1 ? "." + std::to_string(n) : "";
    const std::size_t cabe = LARGO_MAXIMO_NOMBRE - sufijo.size() - extension.size();
    if (base.size() > cabe) {
        std::size_t corte = cabe;
        while (corte > 0 && (static_cast<unsigned char>(base[corte]) & 0xC0) == 0x80) --corte;
        base.resize(corte);
    }
    return base + sufijo + extension;
}

bool escribir_todo(int fd, const std::string& texto) {
    std::size_t hecho = 0;
    while (hecho < texto.size()) {
        const auto n = ::write(fd, texto.data() + hecho, texto.size() - hecho);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        hecho += static_cast<std::size_t>(n);
    }
    return true;
}

enum class Intento { hecho, sin_papelera, fallido };

// Moves the file into one trash folder. The info entry is made first, with O_EXCL, so that two
// trashings of the same name never share one; the file then goes in under the same name without
// ever replacing what is there (RENAME_NOREPLACE, or a hard link where the file system lacks it).
Intento mover_a(int papelera, const fs::path& ruta, const std::string& nombre, const std::string& ruta_original) {
    const Descriptor archivos = carpeta_propia(papelera, "files");
    const Descriptor info = carpeta_propia(papelera, "info");
    if (!archivos || !info) return Intento::sin_papelera;
    const std::string contenido =
        "[Trash Info]\nPath=" + escapar_ruta(ruta_original) + "\nDeletionDate=" + fecha_local() + "\n";

    for (int n = 1; n <= INTENTOS_NOMBRE; ++n) {
        const std::string candidato = nombre_en_papelera(nombre, n);
        const std::string nombre_info = candidato + ".trashinfo";
        Descriptor fd(::openat(info.get(), nombre_info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                               0600));
        if (!fd) {
            if (errno == EEXIST) continue;
            return Intento::sin_papelera;  // full, read-only, refused
        }
        const bool escrito = escribir_todo(fd.get(), contenido);
        fd = Descriptor();
        const auto quitar_info = [&] { ::unlinkat(info.get(), nombre_info.c_str(), 0); };
        if (!escrito) {
            quitar_info();
            return Intento::sin_papelera;
        }

        if (::renameat2(AT_FDCWD, ruta.c_str(), archivos.get(), candidato.c_str(), RENAME_NOREPLACE) == 0)
            return Intento::hecho;
        int error = errno;
        if (error == EINVAL || error == ENOSYS) {
            // No RENAME_NOREPLACE here: a hard link is just as unable to replace a name.
            if (::linkat(AT_FDCWD, ruta.c_str(), archivos.get(), candidato.c_str(), 0) == 0) {
                if (::unlink(ruta.c_str()) == 0) return Intento::hecho;
                ::unlinkat(archivos.get(), candidato.c_str(), 0);
                quitar_info();
                return Intento::fallido;
            }
            error = errno;
            if (error != EEXIST) {
                quitar_info();
                return error == ENOENT ? Intento::fallido : Intento::sin_papelera;
            }
        }
        quitar_info();
        if (error == EEXIST) continue;           // a file without its info: keep it, take another name
        if (error == EXDEV) return Intento::sin_papelera;  // another mount after all
        return Intento::fallido;                 // the file itself cannot be moved (denied, gone, busy)
    }
    return Intento::sin_papelera;
}

// $XDG_DATA_HOME, or ~/.local/share; a relative value counts as unset, as the base directory
// rules say.
std::optional<fs::path> carpeta_datos_usuario() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') return fs::path(xdg);
    std::string casa;
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
        casa = home;
    } else {
        std::vector<char> memoria(16384);
        struct passwd pw{};
        struct passwd* res = nullptr;
        if (::getpwuid_r(::geteuid(), &pw, memoria.data(), memoria.size(), &res) != 0 || !res || !pw.pw_dir ||
            pw.pw_dir[0] != '/')
            return std::nullopt;
        casa = pw.pw_dir;
    }
    return fs::path(casa) / ".local" / "share";
}

// The device the folder is on, or would be on once made: that of its nearest existing ancestor.
std::optional<dev_t> dispositivo_de(fs::path carpeta) {
    for (;;) {
        struct stat st{};
        if (::stat(carpeta.c_str(), &st) == 0) return st.st_dev;
        if (errno != ENOENT || carpeta == carpeta.root_path() || !carpeta.has_parent_path()) return std::nullopt;
        carpeta = carpeta.parent_path();
    }
}

// Makes every missing folder down to `carpeta` with mode 0700.
bool crear_carpetas(const fs::path& carpeta) {
    struct stat st{};
    if (::stat(carpeta.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    if (errno != ENOENT || carpeta == carpeta.root_path() || !carpeta.has_parent_path()) return false;
    if (!crear_carpetas(carpeta.parent_path())) return false;
    return ::mkdir(carpeta.c_str(), 0700) == 0 || errno == EEXIST;
}

// The highest folder above `carpeta` (canonical) still on its device: the volume's top directory.
fs::path carpeta_superior(fs::path carpeta, dev_t dispositivo) {
    while (carpeta.has_parent_path() && carpeta != carpeta.root_path()) {
        const fs::path padre = carpeta.parent_path();
        struct stat st{};
        if (::stat(padre.c_str(), &st) != 0 || st.st_dev != dispositivo) break;
        carpeta = padre;
    }
    return carpeta;
}

}  // namespace

DestinoBorrado mover_a_papelera(const fs::path& ruta) noexcept {
    try {
        struct stat st{};
        if (::lstat(ruta.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return DestinoBorrado::fallido;
        if (S_ISLNK(st.st_mode))
            return borrar_archivo_o_enlace(ruta) ? DestinoBorrado::borrado : DestinoBorrado::fallido;

        std::error_code ec;
        const fs::path absoluta = fs::absolute(ruta, ec);
        if (ec) return DestinoBorrado::fallido;
        const fs::path nombre = absoluta.filename();
        if (nombre.empty() || nombre == "." || nombre == "..") return DestinoBorrado::fallido;
        const fs::path padre = fs::canonical(absoluta.parent_path(), ec);
        if (ec) return DestinoBorrado::fallido;
        const fs::path original = padre / nombre;

        Intento r = Intento::sin_papelera;
        const auto casa = carpeta_datos_usuario();
        if (casa && dispositivo_de(*casa / "Trash") == st.st_dev) {
            // The home trash, for a file on the home's own file system; its Path is absolute.
            if (crear_carpetas(*casa)) {
                const Descriptor datos(::open(casa->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
                const Descriptor papelera = datos ? carpeta_propia(datos.get(), "Trash") : Descriptor();
                if (papelera) r = mover_a(papelera.get(), ruta, nombre.string(), original.string());
            }
        } else {
            // Another volume: its own trash, with Path relative to its top directory. First the
            // administrator's shared .Trash (a real folder with the sticky bit, never a link), then
            // the user's .Trash-$uid.
            const fs::path superior = carpeta_superior(padre, st.st_dev);
            const std::string relativa = original.lexically_relative(superior).string();
            const Descriptor top(::open(superior.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            const std::string uid = std::to_string(::geteuid());
            if (top && !relativa.empty()) {
                const Descriptor compartida(::openat(top.get(), ".Trash", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                struct stat sc{};
                if (compartida && ::fstat(compartida.get(), &sc) == 0 && S_ISDIR(sc.st_mode) && (sc.st_mode & S_ISVTX)) {
                    if (const Descriptor propia = carpeta_propia(compartida.get(), uid.c_str()))
                        r = mover_a(propia.get(), ruta, nombre.string(), relativa);
                }
                if (r == Intento::sin_papelera) {
                    const std::string nombre_propia = ".Trash-" + uid;
                    if (const Descriptor propia = carpeta_propia(top.get(), nombre_propia.c_str()))
                        r = mover_a(propia.get(), ruta, nombre.string(), relativa);
                }
            }
        }
        if (r == Intento::hecho) return DestinoBorrado::papelera;
        if (r == Intento::fallido) return DestinoBorrado::fallido;
        return ::unlink(ruta.c_str()) == 0 ? DestinoBorrado::borrado : DestinoBorrado::fallido;
    } catch (...) {
        return DestinoBorrado::fallido;
    }
}

}  // namespace zenth::plataforma
