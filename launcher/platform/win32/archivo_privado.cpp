/*
 * Creates a new file readable only under the security descriptor built for the current user,
 * writes all the bytes and flushes them to disk. The result is empty on success and an error text
 * otherwise. The descriptor string is converted first, then passed to the creation call, so the
 * file never exists with inherited permissions. A failure after creation removes the partial file.
 */
#include "launcher/platform/archivo_privado.h"

#include <algorithm>
#include <memory>

#include <windows.h>

// Declared in terms of windows.h, which must come first.
#include <sddl.h>

#include "launcher/platform/win32/usuario.h"

namespace zenth::plataforma {
namespace {

std::string error_windows(DWORD codigo) {
    wchar_t* texto = nullptr;
    const DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, codigo, 0, reinterpret_cast<wchar_t*>(&texto), 0, nullptr);
    // The numeric text stays as the result when the system has no message for the code.
    std::string salida = "error de Windows " + std::to_string(codigo);
    if (n > 0 && texto != nullptr) {
        const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, texto, static_cast<int>(n), nullptr, 0,
                                                nullptr, nullptr);
        std::string mensaje(static_cast<size_t>(bytes), '\0');
        ::WideCharToMultiByte(CP_UTF8, 0, texto, static_cast<int>(n), mensaje.data(), bytes,
                              nullptr, nullptr);
        while (!mensaje.empty() &&
               (mensaje.back() == '\n' || mensaje.back() == '\r' || mensaje.back() == ' '))
            mensaje.pop_back();
        salida = mensaje;
    }
    if (texto != nullptr) ::LocalFree(texto);
    return salida;
}

}  // namespace

std::optional<std::string> crear_archivo_privado(const std::filesystem::path& ruta,
                                                 std::string_view bytes) {
    const std::wstring sddl = win32::sddl_solo_del_usuario();
    if (sddl.empty()) return "no se pudo obtener la identidad del usuario actual";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                &descriptor, nullptr))
        return error_windows(::GetLastError());
    SECURITY_ATTRIBUTES atributos{sizeof(SECURITY_ATTRIBUTES), descriptor, FALSE};
    // CREATE_NEW refuses any existing name; the descriptor applies from the file's creation.
    const HANDLE archivo =
        ::CreateFileW(ruta.c_str(), GENERIC_WRITE, 0, &atributos, CREATE_NEW,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    // Saved before LocalFree, which could overwrite the thread's last error.
    const DWORD error_creacion = ::GetLastError();
    ::LocalFree(descriptor);
    if (archivo == INVALID_HANDLE_VALUE) return error_windows(error_creacion);

    size_t escrito = 0;
    bool ok = true;
    while (ok && escrito < bytes.size()) {
        DWORD n = 0;
        // Requests are capped at 1 MiB, so the cast to DWORD cannot truncate: 2.5 MiB goes out as
        // 1, 1 and 0.5 MiB. Empty input skips the loop and leaves an empty file.
        const DWORD pedir = static_cast<DWORD>(std::min<size_t>(bytes.size() - escrito, 1u << 20));
        ok = ::WriteFile(archivo, bytes.data() + escrito, pedir, &n, nullptr) && n > 0;
        escrito += n;
    }
    ok = ok && ::FlushFileBuffers(archivo);
    const DWORD error_escritura = ok ? 0 : ::GetLastError();
    ::CloseHandle(archivo);
    // The handle, opened with no sharing, must be closed before the delete can succeed. A leftover
    // file would make CREATE_NEW refuse the next attempt.
    if (!ok) {
        ::DeleteFileW(ruta.c_str());
        return error_windows(error_escritura);
    }
    return std::nullopt;
}

}  // namespace zenth::plataforma
