/*
 * Installs, starts, finds and ends the fake game that stands in for the real one. A running copy
 * is recognised by the JSON records next to its executable, which give its pid, arguments and
 * folder. Processes are handled by pid, with a handle opened just for each question, and the
 * JuegoFalso constructor returns only when the new process's own record can be read.
 */
#include "tests/support/juego_falso.h"

#include <fstream>
#include <stdexcept>

#include <windows.h>
#include <tlhelp32.h>

#include <nlohmann/json.hpp>

#include "launcher/audio/musica.h"
#include "launcher/platform/win32/texto_windows.h"
#include "tests/support/consola_capturada.h"

namespace zenth::pruebas {
namespace {

std::wstring en_minusculas(std::wstring s) {
    for (auto& c : s) c = static_cast<wchar_t>(towlower(c));
    return s;
}

}  // namespace

std::filesystem::path instalar_juego_falso(const std::filesystem::path& carpeta, const std::string& nombre) {
    // copy_file does not create missing folders, so the destination has to exist first.
    std::filesystem::create_directories(carpeta);
    const auto destino = carpeta / plataforma::win32::a_utf16(nombre);
    std::filesystem::copy_file(ZENTH_JUEGO_FALSO, destino, std::filesystem::copy_options::overwrite_existing);
    return destino;
}

std::vector<RegistroJuegoFalso> registros_juego_falso(const std::filesystem::path& ejecutable) {
    std::vector<RegistroJuegoFalso> r;
    const std::wstring prefijo = ejecutable.filename().native() + L".";
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(ejecutable.parent_path(), ec)) {
        const std::wstring nombre = e.path().filename().native();
        // For samp.exe the prefix is "samp.exe.", so samp.exe.12.json is taken and samp.json is
        // not.
        if (nombre.rfind(prefijo, 0) != 0 || e.path().extension() != L".json") continue;
        // A record that is still being written does not parse yet. It is skipped, and a caller
        // that polls finds it on a later pass.
        try {
            std::ifstream in(e.path());
            const auto j = nlohmann::json::parse(in);
            RegistroJuegoFalso reg;
            reg.pid = static_cast<pid_t>(j.at("pid").get<long long>());
            reg.argv = j.at("argv").get<std::vector<std::string>>();
            reg.cwd = j.at("cwd").get<std::string>();
            r.push_back(std::move(reg));
        } catch (...) {
        }
    }
    return r;
}

bool proceso_vivo(pid_t pid) {
    // An ended process can still be opened while someone holds a handle to it, so opening it
    // proves nothing. The wait of zero does: it times out only while the process runs.
    const HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (h == nullptr) return false;
    const bool vivo = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
    CloseHandle(h);
    return vivo;
}

bool esperar_fin(pid_t pid, int limite_ms) {
    return esperar_hasta([&] { return !proceso_vivo(pid); }, limite_ms);
}

bool terminar_por_pid(pid_t pid) {
    if (pid <= 0) return false;
    const HANDLE h = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    // A process that cannot be opened is either gone already, which counts as ended, or out of
    // reach, which does not.
    if (h == nullptr) return !proceso_vivo(pid);
    TerminateProcess(h, 137);
    // TerminateProcess returns before the process has ended, so the result comes from the wait.
    const bool fin = WaitForSingleObject(h, 20000) == WAIT_OBJECT_0;
    CloseHandle(h);
    return fin;
}

std::vector<pid_t> procesos_de_juego_vivos() {
    std::vector<pid_t> r;
    const HANDLE foto = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (foto == INVALID_HANDLE_VALUE) return r;
    PROCESSENTRY32W e{};
    // Process32FirstW fails unless the size is filled in beforehand.
    e.dwSize = sizeof e;
    for (BOOL hay = Process32FirstW(foto, &e); hay; hay = Process32NextW(foto, &e)) {
        // File names ignore case on Windows, so SAMP.EXE has to match as well.
        const std::wstring nombre = en_minusculas(e.szExeFile);
        const auto pid = static_cast<pid_t>(e.th32ProcessID);
        // The snapshot is a moment old, so each match is checked again and those that have ended
        // since are left out.
        if ((nombre == L"samp.exe" || nombre == L"gta_sa.exe") && proceso_vivo(pid)) r.push_back(pid);
    }
    CloseHandle(foto);
    return r;
}

JuegoFalso::JuegoFalso(const std::filesystem::path& ejecutable) {
    std::wstring linea = plataforma::win32::argumento_entre_comillas(ejecutable.native()) + L" prueba";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(ejecutable.c_str(), linea.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &si, &pi))
        throw std::runtime_error("CreateProcessW failed for the fake game");
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    pid_ = static_cast<pid_t>(pi.dwProcessId);
    const bool arrancado = esperar_hasta([&] {
        // The pid is compared because the folder may also hold records of earlier runs.
        for (const auto& r : registros_juego_falso(ejecutable))
            if (r.pid == pid_) return true;
        return false;
    });
    if (!arrancado) {
        // The destructor does not run for an object whose constructor throws, so the process has
        // to be ended here.
        terminar();
        throw std::runtime_error("the fake game did not start");
    }
}

}  // namespace zenth::pruebas
