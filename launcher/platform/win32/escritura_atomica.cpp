#include "launcher/platform/escritura_atomica.h"

#include <algorithm>
#include <atomic>

#include <windows.h>

#include "launcher/platform/win32/texto_windows.h"

namespace zenth::plataforma {

std::optional<std::string> escribir_archivo_atomico(const std::filesystem::path& destino,
                                                    std::string_view bytes) {
    // A name no other writer uses, in the destination's own folder so that the replace never
    // crosses volumes.
    static std::atomic<unsigned long> contador{0};
    const std::filesystem::path carpeta =
        destino.has_parent_path() ? destino.parent_path() : std::filesystem::path(L".");
    std::wstring nombre = destino.filename().native() + L".tmp-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                          std::to_wstring(contador.fetch_add(1));
    const std::filesystem::path temporal = carpeta / nombre;

    const HANDLE h = CreateFileW(temporal.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                 nullptr);
    if (h == INVALID_HANDLE_VALUE) return "CreateFileW: " + win32::texto_error(GetLastError());

    auto abandonar = [&](const char* que) {
        const std::string error = std::string(que) + ": " + win32::texto_error(GetLastError());
        CloseHandle(h);
        DeleteFileW(temporal.c_str());
        return std::optional<std::string>(error);
    };

    size_t escrito = 0;
    while (escrito < bytes.size()) {
        const DWORD trozo = static_cast<DWORD>(std::min<size_t>(bytes.size() - escrito, 1u << 30));
        DWORD n = 0;
        if (!WriteFile(h, bytes.data() + escrito, trozo, &n, nullptr)) return abandonar("WriteFile");
        escrito += n;
    }
    // The contents must be on the disk before the name points at them, or a power cut could leave
    // an empty file under the final name.
    if (!FlushFileBuffers(h)) return abandonar("FlushFileBuffers");
    CloseHandle(h);
    if (!MoveFileExW(temporal.c_str(), destino.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const std::string error = "MoveFileExW: " + win32::texto_error(GetLastError());
        DeleteFileW(temporal.c_str());
        return error;
    }
    return std::nullopt;
}

}  // namespace zenth::plataforma
