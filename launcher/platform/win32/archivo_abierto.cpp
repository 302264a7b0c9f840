#include "launcher/platform/archivo_abierto.h"

#include <algorithm>
#include <string>

#include <windows.h>

namespace zenth::plataforma {

namespace {

HANDLE manejador(std::intptr_t valor) { return reinterpret_cast<HANDLE>(valor); }

// The name the file system gives the open file: links and junctions resolved, short names
// expanded, each name in its stored case ("\\?\C:\..." or "\\?\UNC\...", the same form for every
// path, which is what lets two of them be compared).
std::filesystem::path ruta_de_manejador(HANDLE h) {
    std::wstring ruta(MAX_PATH, L'\0');
    for (int intento = 0; intento < 4; ++intento) {
        const DWORD largo = GetFinalPathNameByHandleW(h, ruta.data(), static_cast<DWORD>(ruta.size()),
                                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (largo == 0) return {};
        if (largo < ruta.size()) {
            ruta.resize(largo);
            return ruta;
        }
        // Too small: largo is the size needed, its terminating null included.
        ruta.assign(largo, L'\0');
    }
    return {};
}

bool iguales_sin_mayusculas(const wchar_t* a, const wchar_t* b, std::size_t largo) {
    // The file system's own rule for names: ordinal, with its upper-case table, no locale.
    return CompareStringOrdinal(a, static_cast<int>(largo), b, static_cast<int>(largo), TRUE) == CSTR_EQUAL;
}

bool es_separador(wchar_t c) { return c == L'\\' || c == L'/'; }

}  // namespace

std::unique_ptr<ArchivoAbierto> ArchivoAbierto::abrir(const std::filesystem::path& ruta) noexcept {
    try {
        // Backup semantics opens a folder too. SECURITY_IDENTIFICATION keeps a pipe server, should
        // the name reach one, from acting as this process.
        const HANDLE h = CreateFileW(ruta.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION,
                                     nullptr);
        if (h == INVALID_HANDLE_VALUE) return nullptr;
        std::unique_ptr<ArchivoAbierto> archivo(new ArchivoAbierto);
        archivo->manejador_ = reinterpret_cast<std::intptr_t>(h);
        BY_HANDLE_FILE_INFORMATION datos{};
        if (GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &datos)) {
            archivo->es_archivo_ = (datos.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
            archivo->tamano_ = (static_cast<std::uint64_t>(datos.nFileSizeHigh) << 32) | datos.nFileSizeLow;
        }
        archivo->ruta_final_ = ruta_de_manejador(h);
        return archivo;
    } catch (...) {
        return nullptr;
    }
}

ArchivoAbierto::~ArchivoAbierto() {
    if (manejador_ != -1) CloseHandle(manejador(manejador_));
}

std::optional<std::size_t> ArchivoAbierto::leer(std::uint64_t desde, char* destino, std::size_t largo) const noexcept {
    OVERLAPPED posicion{};
    posicion.Offset = static_cast<DWORD>(desde & 0xFFFFFFFFu);
    posicion.OffsetHigh = static_cast<DWORD>(desde >> 32);
    DWORD leidos = 0;
    const DWORD pedidos = static_cast<DWORD>(std::min<std::size_t>(largo, 1u << 30));
    if (ReadFile(manejador(manejador_), destino, pedidos, &leidos, &posicion)) return leidos;
    if (GetLastError() == ERROR_HANDLE_EOF) return 0;
    return std::nullopt;
}

std::optional<std::filesystem::path> ruta_final(const std::filesystem::path& ruta) noexcept {
    try {
        const auto abierto = ArchivoAbierto::abrir(ruta);
        if (!abierto || abierto->ruta_final().empty()) return std::nullopt;
        return abierto->ruta_final();
    } catch (...) {
        return std::nullopt;
    }
}

bool misma_ruta_final(const std::filesystem::path& a, const std::filesystem::path& b) noexcept {
    const std::wstring& x = a.native();
    const std::wstring& y = b.native();
    return x.size() == y.size() && iguales_sin_mayusculas(x.data(), y.data(), x.size());
}

bool ruta_final_dentro_de(const std::filesystem::path& ruta, const std::filesystem::path& carpeta) noexcept {
    const std::wstring& r = ruta.native();
    const std::wstring& c = carpeta.native();
    if (c.empty() || r.size() < c.size() || !iguales_sin_mayusculas(r.data(), c.data(), c.size())) return false;
    // A whole name must match: "C:\base" does not hold "C:\base-2".
    return r.size() == c.size() || es_separador(c.back()) || es_separador(r[c.size()]);
}

}  // namespace zenth::plataforma
