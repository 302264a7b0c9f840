// The POSIX folder picker: a real GTK dialog on the UI thread's main loop (needs a display; the
// test command runs under Xvfb), answered by the test as a player would.
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "launcher/platform/selector_carpeta.h"
#include "tests/support/carpeta_temporal.h"
#include "tests/support/consola_capturada.h"

namespace zenth::plataforma {
namespace {

constexpr const char* TITULO = "Selecciona la carpeta raíz de GTA San Andreas";

// The outcome of one call made on a worker thread.
struct Llamada {
    // Set last, after ruta or error is stored, so whoever reads true finds the outcome in place.
    std::atomic<bool> terminada{false};
    // Guards ruta and error, which the worker writes and the test reads.
    std::mutex mutex;
    std::optional<std::string> ruta;
    std::optional<std::string> error;

    // The thread is detached and works on this object, so the object has to stay alive until
    // terminada is true.
    void lanzar() {
        std::thread([this] {
            try {
                // Called without the lock, which is taken only to store the result. Holding it
                // here would block anyone who looks at the outcome while the dialog is open.
                auto r = seleccionar_carpeta(TITULO);
                std::lock_guard lock(mutex);
                ruta = std::move(r);
            } catch (const std::exception& e) {
                std::lock_guard lock(mutex);
                error = e.what();
            }
            terminada = true;
        }).detach();
    }
};

// Hidden choosers do not count, and nullptr means none is showing. If several were visible, the
// last in GTK's list would win.
GtkWidget* buscar_dialogo() {
    GList* ventanas = gtk_window_list_toplevels();
    GtkWidget* encontrado = nullptr;
    for (GList* v = ventanas; v != nullptr; v = v->next) {
        if (GTK_IS_FILE_CHOOSER_DIALOG(v->data) && gtk_widget_get_visible(GTK_WIDGET(v->data))) {
            encontrado = GTK_WIDGET(v->data);
        }
    }
    // The list belongs to the caller, the windows in it do not, so only the list is freed.
    g_list_free(ventanas);
    return encontrado;
}

// Top-level windows, leaving out GTK's own shared popups (the tooltip window).
guint contar_ventanas() {
    GList* ventanas = gtk_window_list_toplevels();
    guint n = 0;
    for (GList* v = ventanas; v != nullptr; v = v->next) {
        if (gtk_window_get_window_type(GTK_WINDOW(v->data)) == GTK_WINDOW_TOPLEVEL) ++n;
    }
    g_list_free(ventanas);
    return n;
}

class SelectorGtk : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip returns from SetUp, and gtest then leaves out the test body, so GTK is not
        // touched without a display.
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display (Xvfb)";
        // The dialog stores its view settings; there is no session bus to store them on.
        setenv("GSETTINGS_BACKEND", "memory", 0);
        // Comes after setenv because the settings backend is picked from the environment when it
        // is first needed. The 0 above keeps a value that is already set.
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    }

    // Runs the UI thread's main loop (as the launcher's window does) until hecho() holds, calling
    // paso() every few milliseconds. Bounded.
    template <class Paso, class Hecho>
    void correr_bucle(Paso paso, Hecho hecho) {
        // GLib callbacks are plain functions with one pointer argument, so the lambdas capture
        // nothing and reach the loop and both callables through this struct. It can live on the
        // stack because the loop runs inside this call.
        struct Estado {
            GMainLoop* bucle;
            Paso* paso;
            Hecho* hecho;
        } estado{g_main_loop_new(nullptr, FALSE), &paso, &hecho};
        const guint tic = g_timeout_add(
            10,
            [](gpointer d) -> gboolean {
                auto* e = static_cast<Estado*>(d);
                // Asked before paso(), so no further step runs once the goal is reached.
                if ((*e->hecho)()) {
                    g_main_loop_quit(e->bucle);
                    return G_SOURCE_REMOVE;
                }
                (*e->paso)();
                return G_SOURCE_CONTINUE;
            },
            &estado);
        // The bound: after 20000 ms the loop ends even if hecho() never holds, and the caller's
        // own assertion then reports it.
        const guint limite = g_timeout_add(
            20000,
            [](gpointer d) -> gboolean {
                g_main_loop_quit(static_cast<Estado*>(d)->bucle);
                return G_SOURCE_REMOVE;
            },
            &estado);
        g_main_loop_run(estado.bucle);
        if (!hecho()) g_source_remove(tic);
        g_source_remove(limite);
        g_main_loop_unref(estado.bucle);
        // Handles what is already queued, without blocking, so that pending window clean-up is
        // done before the caller counts windows.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }
};

// Nothing runs a main loop here, so no one could ever show the dialog. The call must give up by
// itself within 10 seconds, with a non-empty error and no dialog left showing.
TEST_F(SelectorGtk, SinBuclePrincipalFallaEnVezDeEsperar) {
    Llamada llamada;
    llamada.lanzar();
    // Waits for the flag before taking the lock, so the fields below are final when read.
    ASSERT_TRUE(pruebas::esperar_hasta([&] { return llamada.terminada.load(); }, 10000));
    std::lock_guard lock(llamada.mutex);
    ASSERT_TRUE(llamada.error.has_value());
    EXPECT_FALSE(llamada.error->empty());
    EXPECT_EQ(buscar_dialogo(), nullptr);
}

struct CasoDialogo {
    const char* descripcion;
    GtkResponseType respuesta;
    bool devuelve_carpeta;
};

// For each way of closing the dialog, one call waits on a worker thread while this thread runs the
// loop and plays the user. A second call made meanwhile must fail without disturbing the first.
TEST_F(SelectorGtk, DialogoEnElHiloDeLaInterfazMientrasElLlamanteEspera) {
    const CasoDialogo casos[] = {
        {"aceptado", GTK_RESPONSE_ACCEPT, true},
        {"cancelado", GTK_RESPONSE_CANCEL, false},
        {"cerrado", GTK_RESPONSE_DELETE_EVENT, false},
    };
    pruebas::CarpetaTemporal carpeta;
    // The space and the non-ASCII letter make the path prove that it survives the trip through GTK
    // unchanged.
    std::filesystem::create_directories(carpeta / "GTA Año");
    const std::string elegida = (carpeta / "GTA Año").string();

    for (const auto& c : casos) {
        SCOPED_TRACE(c.descripcion);
        // Taken before the call and compared at the end of the round, so a window left behind by
        // one case is noticed in that case.
        const guint ventanas_antes = contar_ventanas();
        Llamada llamada;
        Llamada segunda;
        GtkWidget* dialogo = nullptr;
        bool respondido = false;
        bool segunda_lanzada = false;

        // Launched from an idle callback because a call made before the loop runs could fail, as
        // the test above expects.
        g_idle_add(
            [](gpointer d) -> gboolean {
                static_cast<Llamada*>(d)->lanzar();  // the loop is running: a bridge thread calls
                return G_SOURCE_REMOVE;
            },
            &llamada);
        // The step is a small state machine, moved on by the 10 ms tick: find the dialog, check it
        // and launch the second call, wait for that call to end, wait for the folder to be loaded,
        // then answer exactly once.
        correr_bucle(
            [&] {
                if (respondido) return;
                if (dialogo == nullptr) {
                    dialogo = buscar_dialogo();
                    if (dialogo == nullptr) return;
                    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialogo)), TITULO);
                    EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(dialogo)),
                              GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
                    GtkWindow* dueno = gtk_window_get_transient_for(GTK_WINDOW(dialogo));
                    ASSERT_NE(dueno, nullptr);
                    // The dialog has an owner window, but the player must not see it.
                    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(dueno)));
                    EXPECT_FALSE(llamada.terminada.load());  // the caller is still waiting
                    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialogo), elegida.c_str());
                    // A second request while this dialog is open is refused at once.
                    segunda.lanzar();
                    segunda_lanzada = true;
                    return;
                }
                // The dialog is still unanswered here, so the second call can only end by being
                // refused, not by getting its turn.
                if (!segunda.terminada) return;
                // The chooser loads a folder asynchronously, and answering too early could return
                // another one. The step therefore asks again on each tick until the path matches;
                // the string is a copy to free, or null.
                gchar* actual = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialogo));
                const bool listo = actual != nullptr && elegida == actual;
                g_free(actual);
                if (!listo) return;
                gtk_dialog_response(GTK_DIALOG(dialogo), c.respuesta);
                respondido = true;
            },
            [&] { return llamada.terminada.load(); });

        ASSERT_TRUE(llamada.terminada.load());
        {
            std::lock_guard lock(llamada.mutex);
            // gtest evaluates the streamed part only when the check fails, so the optional is
            // dereferenced only when it holds an error.
            EXPECT_FALSE(llamada.error.has_value()) << *llamada.error;
            if (c.devuelve_carpeta) {
                EXPECT_EQ(llamada.ruta, elegida);
            } else {
                // Cancelling and closing the window both give an empty result, not an error.
                EXPECT_EQ(llamada.ruta, std::nullopt);
            }
        }
        ASSERT_TRUE(segunda_lanzada);
        {
            std::lock_guard lock(segunda.mutex);
            EXPECT_TRUE(segunda.error.has_value());
        }
        // The dialog and its hidden owner are gone.
        EXPECT_EQ(contar_ventanas(), ventanas_antes);
    }
}

}  // namespace
}  // namespace zenth::plataforma
