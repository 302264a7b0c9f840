// The Windows folder picker, shown for real (Wine draws it on the test's X display): its title, its
// hidden topmost owner, cancelling, and one dialog at a time.
#include <gtest/gtest.h>

#include <future>

#include <windows.h>

#include "launcher/platform/selector_carpeta.h"
#include "tests/support/consola_capturada.h"

namespace zenth {
namespace {

using namespace std::chrono_literals;

// Whatever happens in the test, every window this process shows is cancelled at the end, so that
// the dialog's thread (and the future that waits for it) ends too.
struct CancelarVentanas {
    ~CancelarVentanas() {
        EnumWindows(
            [](HWND h, LPARAM) -> BOOL {
                DWORD proceso = 0;
                GetWindowThreadProcessId(h, &proceso);
                if (proceso == GetCurrentProcessId() && IsWindowVisible(h)) PostMessageW(h, WM_COMMAND, IDCANCEL, 0);
                return TRUE;
            },
            0);
    }
};

constexpr const char* TITULO = "Selecciona la carpeta ra\xC3\xADz de GTA San Andreas";

TEST(SelectorWindows, ElDialogoTieneSuTituloUnDuenoOcultoEncimaDeTodoYSeCancela) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display for the dialog";
    auto eleccion = std::async(std::launch::async, [] { return plataforma::seleccionar_carpeta(TITULO); });
    CancelarVentanas cancelar;

    HWND dialogo = nullptr;
    ASSERT_TRUE(pruebas::esperar_hasta([&] {
        dialogo = FindWindowW(nullptr, L"Selecciona la carpeta ra\u00edz de GTA San Andreas");
        return dialogo != nullptr && IsWindowVisible(dialogo);
    }, 60000)) << "the dialog opened with its title";

    const HWND dueno = GetWindow(dialogo, GW_OWNER);
    ASSERT_NE(dueno, nullptr);
    EXPECT_FALSE(IsWindowVisible(dueno)) << "the owner is never shown";
    EXPECT_TRUE(GetWindowLongW(dueno, GWL_EXSTYLE) & WS_EX_TOPMOST);

    EXPECT_THROW(plataforma::seleccionar_carpeta(TITULO), std::runtime_error) << "one dialog at a time";

    PostMessageW(dialogo, WM_COMMAND, IDCANCEL, 0);
    ASSERT_EQ(eleccion.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(eleccion.get(), std::nullopt);
    EXPECT_FALSE(IsWindow(dueno)) << "the owner is destroyed afterwards";
}

}  // namespace
}  // namespace zenth
