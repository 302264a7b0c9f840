/*
 * Shows an error in a modal GTK dialog and blocks until it closes, or returns silently if GTK
 * cannot start.
 */
#include "launcher/platform/aviso.h"

#include <gtk/gtk.h>

namespace zenth::plataforma {

void mostrar_aviso_error(const std::string& titulo, const std::string& texto) {
    if (!gtk_init_check(nullptr, nullptr)) return;
    // The "%s" keeps a % in the text from being read as a format.
    GtkWidget* dialogo = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK,
                                                "%s", texto.c_str());
    gtk_window_set_title(GTK_WINDOW(dialogo), titulo.c_str());
    gtk_window_set_keep_above(GTK_WINDOW(dialogo), TRUE);
    gtk_dialog_run(GTK_DIALOG(dialogo));
    gtk_widget_destroy(dialogo);
}

}  // namespace zenth::plataforma
