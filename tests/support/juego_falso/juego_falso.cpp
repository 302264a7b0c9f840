// Stands in for samp.exe and gta_sa.exe: tests copy this program under those names, so its
// process carries the game's name. On start it records its pid, arguments and working directory
// in "<its own path>.<pid>.json", then sleeps until it is killed. As a safety net against a test
// that dies before cleaning up, it ends by itself after two minutes.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#else
#include <unistd.h>
#endif

namespace {

std::string utf8(const std::filesystem::path& p) {
    const auto u8 = p.u8string();
    return std::string(u8.begin(), u8.end());
}

}  // namespace

int main(int argc, char** argv) {
    std::error_code ec;
    nlohmann::json registro;
    registro["argv"] = nlohmann::json::array();
#ifdef _WIN32
    // The arguments as the system split the wide command line: the narrow argv is in the ANSI page.
    wchar_t propio_w[32768];
    const DWORD n = GetModuleFileNameW(nullptr, propio_w, 32768);
    if (n == 0 || n >= 32768) return 2;
    const std::filesystem::path propio(std::wstring(propio_w, n));
    const long long pid = GetCurrentProcessId();
    int argc_w = 0;
    wchar_t** argv_w = CommandLineToArgvW(GetCommandLineW(), &argc_w);
    for (int i = 0; argv_w != nullptr && i < argc_w; ++i) registro["argv"].push_back(utf8(argv_w[i]));
    (void)argc;
    (void)argv;
#else
    const auto propio = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return 2;
    const long long pid = getpid();
    for (int i = 0; i < argc; ++i) registro["argv"].push_back(argv[i]);
#endif
    registro["pid"] = pid;
    registro["cwd"] = utf8(std::filesystem::current_path(ec));

    // Written whole and renamed, so a test never reads half a record.
    std::filesystem::path destino = propio;
    destino += "." + std::to_string(pid) + ".json";
    std::filesystem::path temporal = destino;
    temporal += ".tmp";
    {
        std::ofstream out(temporal, std::ios::trunc);
        out << registro.dump();
        if (!out) return 3;
    }
    std::filesystem::rename(temporal, destino, ec);
    if (ec) return 4;

    std::this_thread::sleep_for(std::chrono::minutes(2));
    return 0;
}
