#include "launcher/platform/argumentos.h"

#include <windows.h>

// Declared in terms of windows.h, which must come first.
#include <shellapi.h>

namespace zenth::plataforma {
namespace {

std::string utf8_de(const wchar_t* texto) {
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, texto, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return {};
    std::string salida(static_cast<size_t>(n - 1), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, texto, -1, salida.data(), n, nullptr, nullptr);
    return salida;
}

}  // namespace

// argv holds the arguments in the ANSI code page, where letters outside it are already lost; the
// wide command line has them all.
std::vector<std::string> argumentos_utf8(int argc, char** argv) {
    int n = 0;
    wchar_t** anchos = ::CommandLineToArgvW(::GetCommandLineW(), &n);
    std::vector<std::string> argumentos;
    if (anchos == nullptr) {
        for (int i = 0; i < argc; ++i) argumentos.emplace_back(argv[i]);
        return argumentos;
    }
    for (int i = 0; i < n; ++i) argumentos.push_back(utf8_de(anchos[i]));
    ::LocalFree(anchos);
    return argumentos;
}

}  // namespace zenth::plataforma
