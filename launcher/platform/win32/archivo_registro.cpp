// The folder is held open without FILE_SHARE_DELETE for the life of the log, so it cannot be
// renamed away and replaced by a junction while the log writes there. Every open asks for the
// name itself (FILE_FLAG_OPEN_REPARSE_POINT) and refuses a reparse point: a symbolic link or a
// junction is never followed.
#include "launcher/platform/archivo_registro.h"

#include <algorithm>
#include <system_error>

#include <windows.h>

// Declared in terms of windows.h, which must come first.
#include <sddl.h>

#include "launcher/platform/win32/usuario.h"

namespace zenth::plataforma {
namespace {

class Asa {
public:
    explicit Asa(HANDLE h) : h_(h) {}
    ~Asa() {
        if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    }
    Asa(const Asa&) = delete;
    Asa& operator=(const Asa&) = delete;
    HANDLE h() const { return h_; }

private:
    HANDLE h_;
};

// True when the handle is a plain file (`carpeta` false) or a plain folder (`carpeta` true) on disk.
bool es_simple(HANDLE h, bool carpeta) {
    if (GetFileType(h) != FILE_TYPE_DISK) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) return false;
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return false;
    return ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) == carpeta;
}

class ArchivoWin32 final : public ArchivoRegistro {
public:
    explicit ArchivoWin32(HANDLE h) : asa_(h) {}
    bool escribir(std::string_view bytes) override {
        // Another handle (the player's editor, a second launcher) may have written meanwhile.
        LARGE_INTEGER cero{};
        if (!SetFilePointerEx(asa_.h(), cero, nullptr, FILE_END)) return false;
        std::size_t escrito = 0;
        while (escrito < bytes.size()) {
            DWORD n = 0;
            const DWORD pedir = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - escrito, 1u << 20));
            if (!WriteFile(asa_.h(), bytes.data() + escrito, pedir, &n, nullptr) || n == 0) return false;
            escrito += n;
        }
        return true;
    }
    std::uintmax_t tamano() const override {
        LARGE_INTEGER t{};
        return GetFileSizeEx(asa_.h(), &t) ? static_cast<std::uintmax_t>(t.QuadPart) : 0;
    }

private:
    Asa asa_;
};

class CarpetaWin32 final : public CarpetaRegistro {
public:
    CarpetaWin32(HANDLE h, std::wstring ruta) : asa_(h), ruta_(std::move(ruta)) {}

    std::unique_ptr<ArchivoRegistro> abrir_archivo(const std::string& nombre, bool vaciar) override {
        const std::wstring ruta = ruta_ + L"\\" + a_ancho(nombre);
        const std::wstring sddl = win32::sddl_solo_del_usuario();
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (sddl.empty() ||
            !ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
            return nullptr;
        SECURITY_ATTRIBUTES atributos{sizeof(SECURITY_ATTRIBUTES), descriptor, FALSE};
        // The descriptor applies only when the file is created; an existing file keeps its own.
        // Shared as a C runtime stream would be, and open to renaming, so that a reader never
        // stops the log nor the log a reader.
        const HANDLE h = CreateFileW(ruta.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     &atributos,
                                     OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        LocalFree(descriptor);
        if (h == INVALID_HANDLE_VALUE) return nullptr;
        auto archivo = std::make_unique<ArchivoWin32>(h);
        if (!es_simple(h, false)) return nullptr;
        LARGE_INTEGER cero{};
        if (vaciar && (!SetFilePointerEx(h, cero, nullptr, FILE_BEGIN) || !SetEndOfFile(h))) return nullptr;
        return archivo;
    }

    bool renombrar(const std::string& de, const std::string& a) override {
        const std::wstring origen = ruta_ + L"\\" + a_ancho(de);
        const std::wstring destino = ruta_ + L"\\" + a_ancho(a);
        return MoveFileExW(origen.c_str(), destino.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
    }

private:
    static std::wstring a_ancho(const std::string& nombre) { return std::filesystem::path(nombre).native(); }

    Asa asa_;
    std::wstring ruta_;
};

}  // namespace

std::unique_ptr<CarpetaRegistro> CarpetaRegistro::abrir(const std::filesystem::path& ruta) {
    const std::filesystem::path carpeta = ruta.has_filename() ? ruta : ruta.parent_path();
    std::error_code ec;
    if (carpeta.has_parent_path()) std::filesystem::create_directories(carpeta.parent_path(), ec);
    if (!CreateDirectoryW(carpeta.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return nullptr;
    const HANDLE h = CreateFileW(carpeta.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    auto resultado = std::make_unique<CarpetaWin32>(h, carpeta.native());
    if (!es_simple(h, true)) return nullptr;
    return resultado;
}

}  // namespace zenth::plataforma
