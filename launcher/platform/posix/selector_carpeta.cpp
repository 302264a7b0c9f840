#include "launcher/platform/selector_carpeta.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>

#include <gtk/gtk.h>

namespace zenth::plataforma {
namespace {

// One dialog at a time: a second request while one is open is refused rather than stacked.
std::atomic<bool> dialogo_abierto{false};

struct Peticion {
    std::string titulo;
    std::mutex mutex;
    std::condition_variable listo;
    bool terminada = false;
    std::optional<std::string> ruta;
    GtkWidget* dueno = nullptr;
    GtkWidget* dialogo = nullptr;
};

// UI thread. Ends the request once: reads the choice, destroys the dialog and its owner, wakes the
// waiting caller.
void concluir(const std::shared_ptr<Peticion>& p, bool aceptada) {
    if (p->dialogo == nullptr) return;
    std::optional<std::string> ruta;
    if (aceptada) {
        gchar* nombre = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(p->dialogo));
        if (nombre != nullptr) {
            ruta = std::string(nombre);
            g_free(nombre);
        }
    }
    GtkWidget* dialogo = p->dialogo;
    GtkWidget* dueno = p->dueno;
    p->dialogo = nullptr;
    p->dueno = nullptr;
    gtk_widget_destroy(dialogo);
    gtk_widget_destroy(dueno);
    {
        std::lock_guard lock(p->mutex);
        p->ruta = std::move(ruta);
        p->terminada = true;
    }
    p->listo.notify_all();
}

void al_responder(GtkDialog*, gint respuesta, gpointer datos) {
    concluir(*static_cast<std::shared_ptr<Peticion>*>(datos), respuesta == GTK_RESPONSE_ACCEPT);
}

void al_destruir(GtkWidget*, gpointer datos) {
    // Destroyed from outside (the application shutting down): count it as cancelled.
    concluir(*static_cast<std::shared_ptr<Peticion>*>(datos), false);
}

void liberar(gpointer datos, GClosure*) { delete static_cast<std::shared_ptr<Peticion>*>(datos); }

// UI thread. Creates the hidden topmost owner and the dialog, and returns: the answer arrives
// through the "response" signal.
gboolean abrir_dialogo(gpointer datos) {
    const auto& p = *static_cast<std::shared_ptr<Peticion>*>(datos);
    p->dueno = gtk_window_new(GTK_WINDOW_TOPLEVEL);  // never shown
    gtk_window_set_keep_above(GTK_WINDOW(p->dueno), TRUE);
    p->dialogo = gtk_file_chooser_dialog_new(p->titulo.c_str(), GTK_WINDOW(p->dueno),
                                             GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancelar",
                                             GTK_RESPONSE_CANCEL, "_Seleccionar",
                                             GTK_RESPONSE_ACCEPT, nullptr);
    // An unmapped owner cannot lift its dialog on X11, so the dialog asks for it as well.
    gtk_window_set_keep_above(GTK_WINDOW(p->dialogo), TRUE);
    g_signal_connect_data(p->dialogo, "response", G_CALLBACK(al_responder),
                          new std::shared_ptr<Peticion>(p), liberar, GConnectFlags{});
    g_signal_connect_data(p->dialogo, "destroy", G_CALLBACK(al_destruir),
                          new std::shared_ptr<Peticion>(p), liberar, GConnectFlags{});
    gtk_window_present(GTK_WINDOW(p->dialogo));
    return G_SOURCE_REMOVE;
}

void liberar_peticion(gpointer datos) { delete static_cast<std::shared_ptr<Peticion>*>(datos); }

struct LiberarDialogo {
    ~LiberarDialogo() { dialogo_abierto = false; }
};

}  // namespace

std::optional<std::string> seleccionar_carpeta(const std::string& titulo) {
    if (gdk_display_get_default() == nullptr) {
        throw std::runtime_error("No se puede abrir el selector de carpetas: la interfaz gráfica no está iniciada");
    }
    if (dialogo_abierto.exchange(true)) {
        throw std::runtime_error("Ya hay una ventana de selección de carpeta abierta");
    }
    LiberarDialogo liberar_al_salir;

    auto peticion = std::make_shared<Peticion>();
    peticion->titulo = titulo;
    GMainContext* contexto = g_main_context_default();

    if (g_main_context_is_owner(contexto)) {
        // Called on the UI thread itself: run the dialog here, in a nested loop.
        auto* datos = new std::shared_ptr<Peticion>(peticion);
        abrir_dialogo(datos);
        delete datos;
        while (true) {
            {
                std::lock_guard lock(peticion->mutex);
                if (peticion->terminada) break;
            }
            g_main_context_iteration(contexto, TRUE);
        }
        return peticion->ruta;
    }
    // Nobody owns the UI thread's context, so no main loop runs there to show the dialog; waiting
    // would never end.
    if (g_main_context_acquire(contexto)) {
        g_main_context_release(contexto);
        throw std::runtime_error("No se puede abrir el selector de carpetas: el bucle de la interfaz no está en marcha");
    }
    // The loop runs on another thread: queue the work there (what g_main_context_invoke does for a
    // context owned elsewhere, without its fallback of running GTK on this thread).
    GSource* fuente = g_idle_source_new();
    g_source_set_priority(fuente, G_PRIORITY_DEFAULT);
    g_source_set_callback(fuente, abrir_dialogo, new std::shared_ptr<Peticion>(peticion), liberar_peticion);
    g_source_attach(fuente, contexto);
    g_source_unref(fuente);

    std::unique_lock lock(peticion->mutex);
    peticion->listo.wait(lock, [&] { return peticion->terminada; });
    return peticion->ruta;
}

}  // namespace zenth::plataforma
