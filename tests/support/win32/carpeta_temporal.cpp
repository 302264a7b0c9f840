#include "tests/support/carpeta_temporal.h"

#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>

#include <windows.h>
#include <winioctl.h>

#include "launcher/base/texto.h"

namespace zenth::pruebas {

CarpetaTemporal::CarpetaTemporal() {
    std::random_device azar;
    const auto base = std::filesystem::temp_directory_path();
    for (int intento = 0; intento < 100; ++intento) {
        const auto candidata = base / ("zenth-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                                       std::to_string(azar() % 1000000u));
        // CreateDirectoryW fails on a name that already exists, so success proves the folder is
        // new and belongs to this object. A collision just costs one of the hundred attempts.
        if (CreateDirectoryW(candidata.c_str(), nullptr)) {
            ruta_ = candidata;
            return;
        }
    }
    throw std::runtime_error("CreateDirectoryW failed");
}

CarpetaTemporal::~CarpetaTemporal() {
    // The overloads that take an error code are used because an exception leaving a destructor
    // would end the test program.
    std::error_code ec;
    // Tests mark files read-only and folders hidden; plain attributes let everything go.
    for (auto it = std::filesystem::recursive_directory_iterator(ruta_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
    std::filesystem::remove_all(ruta_, ec);
}

std::filesystem::path CarpetaTemporal::escribir(const std::filesystem::path& relativa,
                                                std::string_view contenido) const {
    const auto destino = ruta_ / relativa;
    // relativa may name folders that do not exist yet, as in "a/b/c.txt"; they are made on the
    // way.
    std::filesystem::create_directories(destino.parent_path());
    std::ofstream out(destino, std::ios::binary | std::ios::trunc);
    out.write(contenido.data(), static_cast<std::streamsize>(contenido.size()));
    if (!out) throw std::runtime_error("cannot write " + destino.string());
    return destino;
}

// There are no POSIX permission bits to set here, so this and cambiar_modo answer false and change
// nothing.
bool hay_modos_de_archivo() { return false; }

bool cambiar_modo(const std::filesystem::path&, unsigned) { return false; }

namespace {

// libstdc++ for mingw has no create_symlink; the system's call is used, and a link it claims to
// have made is looked for, since Wine's version makes none.
bool enlazar(const std::filesystem::path& destino, const std::filesystem::path& enlace, DWORD tipo) {
    // The system call takes the link first and its target second, the reverse of this function's
    // parameters. The flag lets an account without the symlink privilege succeed where developer
    // mode is on.
    if (!CreateSymbolicLinkW(enlace.c_str(), destino.c_str(), tipo | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
        return false;
    WIN32_FILE_ATTRIBUTE_DATA datos{};
    // The attributes read are those of the link and not of its target, so a link to something that
    // does not exist passes too.
    return GetFileAttributesExW(enlace.c_str(), GetFileExInfoStandard, &datos) &&
           (datos.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

void enlazar_o_lanzar(const std::filesystem::path& destino, const std::filesystem::path& enlace, DWORD tipo) {
    if (!enlazar(destino, enlace, tipo))
        throw std::filesystem::filesystem_error("cannot create symlink", destino, enlace,
                                                std::make_error_code(std::errc::operation_not_supported));
}

}  // namespace

bool hay_enlaces_simbolicos() {
    // Probed on the first call and kept for the rest of the run. The target is never created,
    // which enlazar accepts, and the probe's folder goes away with prueba.
    static const bool hay = [] {
        CarpetaTemporal prueba;
        return enlazar(prueba / "destino", prueba / "enlace", 0);
    }();
    return hay;
}

void crear_enlace(const std::filesystem::path& destino, const std::filesystem::path& enlace) {
    enlazar_o_lanzar(destino, enlace, 0);
}

void crear_enlace_carpeta(const std::filesystem::path& destino, const std::filesystem::path& enlace) {
    enlazar_o_lanzar(destino, enlace, SYMBOLIC_LINK_FLAG_DIRECTORY);
}

// Makes an ordinary link where the system can. Otherwise, under Wine, it has the host's own ln
// make one, and it returns true only once the link can be seen from this side.
bool crear_enlace_si_se_puede(const std::filesystem::path& destino, const std::filesystem::path& enlace) {
    if (hay_enlaces_simbolicos()) return enlazar(destino, enlace, 0);
    // Wine's own exports: a Windows path as the host's, and back. Absent on Windows.
    const HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    using AUnix = char*(CDECL*)(LPCWSTR);
    using ADos = WCHAR*(CDECL*)(LPCSTR);
    const auto a_unix = reinterpret_cast<AUnix>(reinterpret_cast<void*>(GetProcAddress(kernel32, "wine_get_unix_file_name")));
    const auto a_dos = reinterpret_cast<ADos>(reinterpret_cast<void*>(GetProcAddress(kernel32, "wine_get_dos_file_name")));
    if (!a_unix || !a_dos) return false;
    const auto unix_de = [&](const std::filesystem::path& ruta) {
        char* texto = a_unix(std::filesystem::absolute(ruta).c_str());
        // A failed conversion becomes an empty string, which the check further down turns into a
        // false.
        std::string resultado = texto ? texto : "";
        // Wine allocates the text on the process heap and leaves it to the caller to free.
        if (texto) HeapFree(GetProcessHeap(), 0, texto);
        return resultado;
    };
    const std::string destino_unix = unix_de(destino);
    // The link does not exist yet: its folder is converted and its name added.
    const std::string carpeta_unix = unix_de(enlace.parent_path());
    WCHAR* ln = a_dos("/bin/ln");
    if (!ln || destino_unix.empty() || carpeta_unix.empty()) return false;
    const std::wstring programa = ln;
    HeapFree(GetProcessHeap(), 0, ln);
    // The host program gets its arguments split at spaces; the test folders have none.
    const std::string enlace_unix = carpeta_unix + "/" + texto_de_ruta(enlace.filename());
    if ((destino_unix + enlace_unix).find(' ') != std::string::npos) return false;
    // For a target /t/destino and a link /t/enlace the line ends in " -s /t/destino /t/enlace".
    // CreateProcessW may write into its command line, so linea has to be a mutable string.
    std::wstring linea = programa + L" -s " + ruta_utf8(destino_unix).native() + L" " + ruta_utf8(enlace_unix).native();
    STARTUPINFOW inicio{};
    inicio.cb = sizeof inicio;
    PROCESS_INFORMATION proceso{};
    if (!CreateProcessW(programa.c_str(), linea.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &inicio, &proceso))
        return false;
    WaitForSingleObject(proceso.hProcess, 10000);
    CloseHandle(proceso.hThread);
    CloseHandle(proceso.hProcess);
    // A host process's handle may signal before the process has done its work: look for the link.
    const auto limite = GetTickCount64() + 10000;
    while (GetTickCount64() < limite) {
        // exists looks through the link, so destino must exist already for the link to be found.
        if (std::filesystem::exists(enlace)) return true;
        Sleep(10);
    }
    return std::filesystem::exists(enlace);
}

// Makes a junction in two steps, an empty folder and then the reparse data that redirects it. Each
// failure after the first step removes the folder, so a false leaves no plain folder behind in the
// junction's place.
bool crear_union(const std::filesystem::path& destino, const std::filesystem::path& union_) {
    if (!CreateDirectoryW(union_.c_str(), nullptr)) return false;
    // Backup semantics are required to open a folder at all, and the reparse flag opens the folder
    // itself instead of following where it leads.
    const HANDLE h = CreateFileW(union_.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        RemoveDirectoryW(union_.c_str());
        return false;
    }
    // A mount point's reparse data (REPARSE_DATA_BUFFER, which the user-mode headers leave out):
    // tag, length, reserved; then the offsets and lengths, in bytes, of the NT name it leads to and
    // of the name shown to people, both written after them and each ending in a null.
    const std::wstring imprimible = std::filesystem::absolute(destino).native();
    // The kernel resolves this name, so it needs the NT prefix and an absolute path; a relative
    // one would have no folder to start from.
    const std::wstring sustituto = L"\\??\\" + imprimible;
    std::wstring nombres = sustituto + L'\0' + imprimible + L'\0';
    const WORD largo_nombres = static_cast<WORD>(nombres.size() * sizeof(wchar_t));
    // For C:\a the shown name has 4 characters and the NT name 8, so with two bytes each the
    // fields are 0, 16, 18 and 8. The second offset skips the first name's null, while the lengths
    // leave the nulls out.
    const WORD campos[4] = {0, static_cast<WORD>(sustituto.size() * sizeof(wchar_t)),
                            static_cast<WORD>((sustituto.size() + 1) * sizeof(wchar_t)),
                            static_cast<WORD>(imprimible.size() * sizeof(wchar_t))};
    const DWORD etiqueta = IO_REPARSE_TAG_MOUNT_POINT;
    // Counts only what follows the 8-byte header: for C:\a, 8 bytes of fields and 28 of names give
    // 36, in a buffer of 44.
    const WORD largo_datos = static_cast<WORD>(sizeof campos + largo_nombres);
    const WORD reservado = 0;
    std::string datos;
    datos.append(reinterpret_cast<const char*>(&etiqueta), sizeof etiqueta);
    datos.append(reinterpret_cast<const char*>(&largo_datos), sizeof largo_datos);
    datos.append(reinterpret_cast<const char*>(&reservado), sizeof reservado);
    datos.append(reinterpret_cast<const char*>(campos), sizeof campos);
    datos.append(reinterpret_cast<const char*>(nombres.data()), largo_nombres);
    DWORD devueltos = 0;
    const bool hecho = DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, datos.data(), static_cast<DWORD>(datos.size()),
                                       nullptr, 0, &devueltos, nullptr);
    CloseHandle(h);
    // Success is believed only if the folder now carries the reparse attribute. The handle is
    // closed first because it was opened without sharing, and an open handle would also hold up
    // the removal.
    const DWORD atributos = GetFileAttributesW(union_.c_str());
    if (!hecho || atributos == INVALID_FILE_ATTRIBUTES || (atributos & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        RemoveDirectoryW(union_.c_str());
        return false;
    }
    return true;
}

// Gives only the last component's short form, or nullopt when the file has none of its own.
std::optional<std::string> nombre_corto(const std::filesystem::path& archivo) {
    wchar_t corto[4 * MAX_PATH];
    const DWORD largo = GetShortPathNameW(archivo.c_str(), corto, static_cast<DWORD>(std::size(corto)));
    // Zero is a failure; a value as large as the buffer or larger is the size that would have been
    // needed, and corto then holds no usable path.
    if (largo == 0 || largo >= std::size(corto)) return std::nullopt;
    const std::filesystem::path nombre = std::filesystem::path(std::wstring(corto, largo)).filename();
    // A volume without short names gives back the long one, and a name that is already short comes
    // back unchanged.
    if (nombre.empty() || nombre == archivo.filename()) return std::nullopt;
    return texto_de_ruta(nombre);
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string leer_archivo(const std::filesystem::path& ruta) {
    std::ifstream in(ruta, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace zenth::pruebas
