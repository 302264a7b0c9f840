// Hangs planted on purpose, registered only with -DZENTH_PRUEBA_COLGADA=ON (never in CI's run):
// each must end as a failure, with cmake/wine.sh's diagnosis in its output, a little before ctest's
// own time-out would kill it without a word.
#include <windows.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

// A program that does not end on its own.
TEST(Colgada, DuermeMasAllaDeSuPlazo) {
    std::this_thread::sleep_for(std::chrono::minutes(10));
}

// The shape Wine's service processes gave passed tests: the program passes and ends while a
// process it started (here a copy of itself that sleeps) still holds its output. Left running on
// purpose: ending it is what the deadline must do.
TEST(Colgada, PasaMientrasUnHijoRetieneSuSalida) {
    wchar_t programa[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, programa, MAX_PATH), 0u);
    std::wstring linea = L"\"" + std::wstring(programa) + L"\" --gtest_filter=Colgada.DuermeMasAllaDeSuPlazo";
    STARTUPINFOW inicio{};
    inicio.cb = sizeof inicio;
    inicio.dwFlags = STARTF_USESTDHANDLES;
    inicio.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    inicio.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    inicio.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION proceso{};
    ASSERT_TRUE(CreateProcessW(programa, linea.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &inicio, &proceso));
    CloseHandle(proceso.hThread);
    CloseHandle(proceso.hProcess);
}
