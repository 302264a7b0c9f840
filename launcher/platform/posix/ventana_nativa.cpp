// The main window on POSIX: a GTK 3 window holding a WebKitGTK 4.1 web view.
//
// GTK and WebKit may only be touched from the thread that runs the event loop. Every request from
// another thread goes through en_hilo_ui, the one place where work crosses to the UI thread;
// scripts the page evaluates, answers to the page's calls and closing the window all pass there.
#include "launcher/platform/ventana_nativa.h"

#include <atomic>
#include <stdexcept>
#include <utility>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "launcher/base/origen.h"

namespace zenth::plataforma {
namespace {

constexpr const char* VENTANA_CERRADA = "La ventana ya no existe";

// Queues a task for the UI thread, in order. Safe from any thread; a task never throws into GLib.
void en_hilo_ui(std::function<void()> tarea) {
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer datos) -> gboolean {
            try {
                (*static_cast<std::function<void()>*>(datos))();
            } catch (...) {
                // A failing task must not unwind through the toolkit's C frames.
            }
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(tarea)),
        [](gpointer datos) { delete static_cast<std::function<void()>*>(datos); });
}

}  // namespace

struct VentanaNativa::Impl {
    OpcionesVentana opciones;
    VentanaNativa* duenno = nullptr;
    // UI thread only.
    GtkWidget* ventana = nullptr;
    WebKitWebView* vista = nullptr;
    // Read from any thread to drop work early once the window is gone.
    std::atomic<bool> cerrada{false};

    static void al_destruir(GtkWidget*, gpointer datos) {
        auto* impl = static_cast<Impl*>(datos);
        impl->cerrada = true;
        impl->ventana = nullptr;
        impl->vista = nullptr;
        if (gtk_main_level() > 0) gtk_main_quit();
    }

    static void al_recibir_mensaje(WebKitUserContentManager*, WebKitJavascriptResult* resultado, gpointer datos) {
        auto* impl = static_cast<Impl*>(datos);
        if (impl->vista == nullptr || !impl->opciones.al_mensaje) return;
        // A page the user navigated to elsewhere gets no access to the launcher.
        const char* uri = webkit_web_view_get_uri(impl->vista);
        if (uri == nullptr || !es_del_origen(uri, impl->opciones.origen_permitido)) return;
        JSCValue* valor = webkit_javascript_result_get_js_value(resultado);
        if (valor == nullptr || !jsc_value_is_string(valor)) return;
        gchar* texto = jsc_value_to_string(valor);
        const std::string mensaje = texto != nullptr ? texto : "";
        g_free(texto);
        try {
            impl->opciones.al_mensaje(*impl->duenno, mensaje);
        } catch (...) {
        }
    }

    struct Evaluacion {
        AlEvaluar al_evaluar;
    };

    static void al_evaluar_script(GObject* fuente, GAsyncResult* resultado, gpointer datos) {
        std::unique_ptr<Evaluacion> ev(static_cast<Evaluacion*>(datos));
        GError* error = nullptr;
        JSCValue* valor = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(fuente), resultado, &error);
        std::optional<std::string> json;
        std::optional<std::string> fallo;
        if (valor == nullptr) {
            // The script ran, but its value (a function, a Promise, a node) has no JSON form: that
            // is no failure of the script.
            if (!g_error_matches(error, WEBKIT_JAVASCRIPT_ERROR, WEBKIT_JAVASCRIPT_ERROR_INVALID_RESULT))
                fallo = error != nullptr && error->message != nullptr ? error->message : "Error desconocido";
            g_clear_error(&error);
        } else {
            gchar* texto = jsc_value_to_json(valor, 0);
            json = texto != nullptr ? texto : "null";
            g_free(texto);
            g_object_unref(valor);
        }
        if (!ev->al_evaluar) return;
        try {
            ev->al_evaluar(std::move(json), std::move(fallo));
        } catch (...) {
        }
    }
};

VentanaNativa::VentanaNativa(OpcionesVentana opciones) : impl_(std::make_shared<Impl>()) {
    if (!gtk_init_check(nullptr, nullptr))
        throw std::runtime_error("No se pudo abrir la pantalla para la ventana del launcher");
    Impl& im = *impl_;
    im.opciones = std::move(opciones);
    im.duenno = this;
    const OpcionesVentana& op = im.opciones;

    WebKitUserContentManager* contenido = webkit_user_content_manager_new();
    if (!op.script_inicial.empty()) {
        WebKitUserScript* script =
            webkit_user_script_new(op.script_inicial.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(contenido, script);
        webkit_user_script_unref(script);
    }
    if (!op.canal.empty()) {
        const std::string senal = "script-message-received::" + op.canal;
        g_signal_connect(contenido, senal.c_str(), G_CALLBACK(Impl::al_recibir_mensaje), &im);
        webkit_user_content_manager_register_script_message_handler(contenido, op.canal.c_str());
    }
    im.vista = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(contenido));
    g_object_unref(contenido);  // the view holds its own reference

    im.ventana = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(im.ventana), op.titulo.c_str());
    gtk_window_set_default_size(GTK_WINDOW(im.ventana), op.ancho, op.alto);
    gtk_window_set_resizable(GTK_WINDOW(im.ventana), op.redimensionable ? TRUE : FALSE);
    if (op.maximizada) gtk_window_maximize(GTK_WINDOW(im.ventana));
    gtk_container_add(GTK_CONTAINER(im.ventana), GTK_WIDGET(im.vista));
    g_signal_connect(im.ventana, "destroy", G_CALLBACK(Impl::al_destruir), &im);

    webkit_web_view_load_uri(im.vista, op.direccion.c_str());
    gtk_widget_show_all(im.ventana);
}

VentanaNativa::~VentanaNativa() {
    if (impl_->ventana != nullptr) gtk_widget_destroy(impl_->ventana);
    impl_->duenno = nullptr;
}

std::string VentanaNativa::expresion_envio(const std::string& canal) {
    // WebKit gives each registered handler its own object under window.webkit.messageHandlers.
    return "window.webkit.messageHandlers." + canal + ".postMessage";
}

void VentanaNativa::evaluar_script(const std::string& script, AlTerminar al_terminar) {
    evaluar_con_resultado(script, [al_terminar = std::move(al_terminar)](std::optional<std::string>,
                                                                         std::optional<std::string> error) {
        if (al_terminar) al_terminar(std::move(error));
    });
}

void VentanaNativa::evaluar_con_resultado(const std::string& script, AlEvaluar al_evaluar) {
    if (impl_->cerrada) {
        if (al_evaluar) al_evaluar(std::nullopt, VENTANA_CERRADA);
        return;
    }
    en_hilo_ui([impl = impl_, script, al_evaluar = std::move(al_evaluar)]() mutable {
        if (impl->vista == nullptr) {
            if (al_evaluar) al_evaluar(std::nullopt, VENTANA_CERRADA);
            return;
        }
        webkit_web_view_evaluate_javascript(impl->vista, script.data(), static_cast<gssize>(script.size()),
                                            nullptr, nullptr, nullptr, Impl::al_evaluar_script,
                                            new Impl::Evaluacion{std::move(al_evaluar)});
    });
}

void VentanaNativa::soltar_motor(std::chrono::milliseconds) {
    // WebKitGTK's processes and data belong to this process alone: nothing to hand over.
}

void VentanaNativa::ejecutar_bucle() {
    if (impl_->ventana != nullptr) gtk_main();
}

void VentanaNativa::cerrar() {
    en_hilo_ui([impl = impl_] {
        if (impl->ventana != nullptr) gtk_window_close(GTK_WINDOW(impl->ventana));
    });
}

void VentanaNativa::traer_al_frente() {
    en_hilo_ui([impl = impl_] {
        if (impl->ventana == nullptr) return;
        gtk_window_deiconify(GTK_WINDOW(impl->ventana));
        gtk_window_present(GTK_WINDOW(impl->ventana));
    });
}

VentanaNativa::Estado VentanaNativa::estado() const {
    Estado e;
    e.maximizada_pedida = impl_->opciones.maximizada;
    if (impl_->ventana == nullptr) return e;
    const gchar* titulo = gtk_window_get_title(GTK_WINDOW(impl_->ventana));
    e.titulo = titulo != nullptr ? titulo : "";
    const gchar* uri = webkit_web_view_get_uri(impl_->vista);
    e.direccion = uri != nullptr ? uri : "";
    gtk_window_get_default_size(GTK_WINDOW(impl_->ventana), &e.ancho, &e.alto);
    e.redimensionable = gtk_window_get_resizable(GTK_WINDOW(impl_->ventana)) != FALSE;
    return e;
}

}  // namespace zenth::plataforma
