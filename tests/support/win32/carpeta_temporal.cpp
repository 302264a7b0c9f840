#include "tests/support/carpeta_temporal.h"

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include <windows.h>

namespace zenth::pruebas {

CarpetaTemporal::CarpetaTemporal() {
    std::random_device azar;
    const auto base = std::filesystem::temp_directory_path();
    for (int intento = 0; intento < 100; ++intento) {
        const auto candidata = base / ("zenth-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                                       std::to_string(azar() % 1000000u));
        if (CreateDirectoryW(candidata.c_str(), nullptr)) {
            ruta_ = candidata;
            return;
        }
    }
    throw std::runtime_error("CreateDirectoryW failed");
}

CarpetaTemporal::~CarpetaTemporal() {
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
    std::filesystem::create_directories(destino.parent_path());
    std::ofstream out(destino, std::ios::binary | std::ios::trunc);
    out.write(contenido.data(), static_cast<std::streamsize>(contenido.size()));
    if (!out) throw std::runtime_error("cannot write " + destino.string());
    return destino;
}

bool hay_modos_de_archivo() { return false; }

bool cambiar_modo(const std::filesystem::path&, unsigned) { return false; }

namespace {

// libstdc++ for mingw has no create_symlink; the system's call is used, and a link it claims to
// have made is looked for, since Wine's version makes none.
bool enlazar(const std::filesystem::path& destino, const std::filesystem::path& enlace, DWORD tipo) {
    if (!CreateSymbolicLinkW(enlace.c_str(), destino.c_str(), tipo | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
        return false;
    WIN32_FILE_ATTRIBUTE_DATA datos{};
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

std::string leer_archivo(const std::filesystem::path& ruta) {
    std::ifstream in(ruta, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace zenth::pruebas
