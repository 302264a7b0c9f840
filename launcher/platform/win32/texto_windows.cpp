/*
 * Converts text between UTF-8 and UTF-16, words system error codes and quotes command-line
 * arguments. The functions keep no state between calls; error texts pass through a_utf8, and
 * arguments that cannot stay bare through argumento_entre_comillas.
 */
#include "launcher/platform/win32/texto_windows.h"

#include <windows.h>

namespace zenth::plataforma::win32 {

std::wstring a_utf16(std::string_view utf8) {
    if (utf8.empty()) return {};
    // The first call only measures. With an explicit length no terminator is needed or counted, so
    // a view into the middle of a string works: the two bytes of "é" give n = 1.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring salida(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), salida.data(), n);
    return salida;
}

std::string a_utf8(std::wstring_view utf16) {
    if (utf16.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string salida(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), salida.data(), n, nullptr,
                        nullptr);
    return salida;
}

std::string texto_error(unsigned long codigo) {
    wchar_t* buffer = nullptr;
    // The system allocates the text and writes its address into buffer, hence the cast and the
    // LocalFree. Inserts such as %1 stay as they are because no arguments are passed.
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                                   nullptr, codigo, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring texto = n > 0 && buffer != nullptr ? std::wstring(buffer, n) : std::wstring();
    if (buffer != nullptr) LocalFree(buffer);
    while (!texto.empty() && (texto.back() == L' ' || texto.back() == L'\r' || texto.back() == L'\n'))
        texto.pop_back();
    const std::string numero = "error " + std::to_string(codigo);
    return texto.empty() ? numero : a_utf8(texto) + " (" + numero + ")";
}

std::wstring argumento_entre_comillas(std::wstring_view argumento) {
    std::wstring salida = L"\"";
    size_t barras = 0;
    for (const wchar_t c : argumento) {
        if (c == L'\\') {
            ++barras;
            continue;
        }
        if (c == L'"') {
            // Doubles the pending backslashes and adds one for the quote: a\"b is written with
            // three backslashes before the quote.
            salida.append(barras * 2 + 1, L'\\');
        } else {
            salida.append(barras, L'\\');
        }
        barras = 0;
        salida += c;
    }
    salida.append(barras * 2, L'\\');
    salida += L'"';
    return salida;
}

std::wstring argumento_para_linea(std::wstring_view argumento) {
    // An empty argument must be quoted, or it would vanish from the line.
    if (!argumento.empty() && argumento.find_first_of(L" \t\n\v\"") == std::wstring_view::npos)
        return std::wstring(argumento);
    return argumento_entre_comillas(argumento);
}

}  // namespace zenth::plataforma::win32
