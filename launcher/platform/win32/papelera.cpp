#include "launcher/platform/papelera.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <map>
#include <mutex>
#include <string>

#include "launcher/platform/borrado.h"

namespace zenth::plataforma {

namespace fs = std::filesystem;

namespace {

// Whether the volume that holds the folder has a Recycle Bin (a removable drive or a network share
// has none), asked once per volume: the question lists the whole bin, far too slow to ask per file.
bool volumen_con_papelera(const std::wstring& carpeta) {
    wchar_t raiz[MAX_PATH + 1] = {};
    if (!GetVolumePathNameW(carpeta.c_str(), raiz, MAX_PATH)) return false;
    static std::mutex mutex;
    static std::map<std::wstring, bool> conocidos;
    std::wstring clave = raiz;
    CharUpperBuffW(clave.data(), static_cast<DWORD>(clave.size()));
    std::lock_guard lock(mutex);
    if (const auto it = conocidos.find(clave); it != conocidos.end()) return it->second;
    SHQUERYRBINFO info{};
    info.cbSize = sizeof info;
    const bool hay = SUCCEEDED(SHQueryRecycleBinW(raiz, &info));
    conocidos.emplace(std::move(clave), hay);
    return hay;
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
        // The shell's operations stop at MAX_PATH; past it the file can only be deleted.
        if (w.size() >= MAX_PATH)
            return borrar_archivo_o_enlace(ruta) ? DestinoBorrado::borrado : DestinoBorrado::fallido;

        // A file another process holds without sharing deletion (the running game) stays: asked
        // first, because moving it is what the shell would refuse anyway, and Wine's trash would not.
        const HANDLE prueba = CreateFileW(w.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (prueba == INVALID_HANDLE_VALUE) return DestinoBorrado::fallido;
        CloseHandle(prueba);

        const std::wstring carpeta = absoluta.parent_path().wstring();
        const ComEnEsteHilo com;
        // pFrom is a list of names, each ended by a NUL, the list by one more.
        std::wstring lista = w;
        lista.push_back(L'\0');
        SHFILEOPSTRUCTW op{};
        op.wFunc = FO_DELETE;
        op.pFrom = lista.c_str();
        op.fFlags = FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_SILENT;
        SHFileOperationW(&op);
        if (existe(w)) return DestinoBorrado::fallido;
        // Where the volume has no Recycle Bin the shell deletes the file without a word. (So it does
        // with a file too big for the bin, which this cannot tell.)
        return volumen_con_papelera(carpeta) ? DestinoBorrado::papelera : DestinoBorrado::borrado;
    } catch (...) {
        return DestinoBorrado::fallido;
    }
}

}  // namespace zenth::plataforma
