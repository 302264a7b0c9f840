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

#include <unistd.h>

#include <nlohmann/json.hpp>

int main(int argc, char** argv) {
    std::error_code ec;
    const auto propio = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return 2;
    nlohmann::json registro;
    registro["pid"] = static_cast<long long>(getpid());
    registro["argv"] = nlohmann::json::array();
    for (int i = 0; i < argc; ++i) registro["argv"].push_back(argv[i]);
    registro["cwd"] = std::filesystem::current_path(ec).string();

    // Written whole and renamed, so a test never reads half a record.
    const std::string destino = propio.string() + "." + std::to_string(getpid()) + ".json";
    const std::string temporal = destino + ".tmp";
    {
        std::ofstream out(temporal, std::ios::trunc);
        out << registro.dump();
        if (!out) return 3;
    }
    if (std::rename(temporal.c_str(), destino.c_str()) != 0) return 4;

    std::this_thread::sleep_for(std::chrono::minutes(2));
    return 0;
}
