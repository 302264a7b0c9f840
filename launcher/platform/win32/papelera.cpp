#include "launcher/platform/papelera.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <optional>
#include <string>

#include "launcher/platform/borrado.h"

namespace zenth::plataforma {

namespace fs = std::filesystem;

namespace {

// How many items the Recycle Bin of the folder's volume holds; no value where the volume has none
// (a removable drive, a network share) or it cannot be asked.
std::optional<long long> elementos_en_papelera(const std::wstring& carpeta) {
    SHQUERYRBINFO info{};
    info.cbSize = sizeof info;
    if (FAILED(SHQueryRecycleBinW(carpeta.c_str(), &info))) return std::nullopt;
    return info.i64NumItems;
}

bool existe(const std::wstring& ruta) { return GetFileAttributesW(ruta.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The shell's own operations may need COM on the calling thread; a thread already in another
// apartment keeps it.
class ComEnEsteHilo {
public:
    ComEnEsteHilo() : iniciado_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
    ~ComEnEsteHilo() {
        if (iniciado_) CoUninitialize();
    }
    ComEnEsteHilo(const ComEnEsteHilo&) = delete;
    ComEnEsteHilo& operator=(const ComEnEsteHilo&) = delete;

private:
    bool iniciado_;
};

}  // namespace

DestinoBorrado mover_a_papelera(const fs::path& ruta) noexcept {
    try {
        std::error_code ec;
        const fs::path absoluta = fs::absolute(ruta, ec);
        if (ec) return DestinoBorrado::fallido;
        std::wstring w = absoluta.wstring();
        for (auto& c : w)
            if (c == L'/') c = L'\\';
        const DWORD atributos = GetFileAttributesW(w.c_str());
        if (atributos == INVALID_FILE_ATTRIBUTES) return DestinoBorrado::fallido;
        // A link or junction goes as itself; the shell would have to be trusted not to follow it.
        if (atributos & FILE_ATTRIBUTE_REPARSE_POINT)
            return borrar_archivo_o_enlace(ruta) ? DestinoBorrado::borrado : DestinoBorrado::fallido;
        if (atributos & FILE_ATTRIBUTE_DIRECTORY) return DestinoBorrado::fallido;

        // A file another process holds without sharing deletion (the running game) stays: asked
        // first, because moving it is what the shell would refuse anyway, and Wine's trash would not.
        const HANDLE prueba = CreateFileW(w.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (prueba == INVALID_HANDLE_VALUE) return DestinoBorrado::fallido;
        CloseHandle(prueba);

        const std::wstring carpeta = absoluta.parent_path().wstring();
        const ComEnEsteHilo com;
        const auto antes = elementos_en_papelera(carpeta);
        // pFrom is a list of names, each ended by a NUL, the list by one more.
        std::wstring lista = w;
        lista.push_back(L'\0');
        SHFILEOPSTRUCTW op{};
        op.wFunc = FO_DELETE;
        op.pFrom = lista.c_str();
        op.fFlags = FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_SILENT;
        SHFileOperationW(&op);
        if (existe(w)) return DestinoBorrado::fallido;
        // Where the volume has no Recycle Bin (or the file is too big for it) the shell deletes the
        // file without a word; only the bin's count tells which happened.
        const auto despues = elementos_en_papelera(carpeta);
        return antes && despues && *despues > *antes ? DestinoBorrado::papelera : DestinoBorrado::borrado;
    } catch (...) {
        return DestinoBorrado::fallido;
    }
}

}  // namespace zenth::plataforma
