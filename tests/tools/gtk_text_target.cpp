// gtk_text_target: a GTK 3 window with one text view that takes the keyboard focus and writes the
// view's whole text, as UTF-8, to a file after every change (written aside and renamed, so a reader
// never sees half of it). Tests type into it the way a user's editor receives the text.
//
//   gtk_text_target --out FILE
//
// Prints "ready" on standard output once the text view has the focus.

#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string out_path;
bool announced = false;

void save(GtkTextBuffer* buffer, gpointer) {
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
    const std::string aside = out_path + ".new";
    g_file_set_contents(aside.c_str(), text, -1, nullptr);
    std::rename(aside.c_str(), out_path.c_str());
    g_free(text);
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer) {
    if (!announced) {
        announced = true;
        std::printf("ready\n");
        std::fflush(stdout);
    }
    return FALSE;
}

gboolean on_focus_out(GtkWidget* window, GdkEvent*, gpointer) {
    // Nothing else should take the focus during a test; take it back if something did.
    gdk_window_focus(gtk_widget_get_window(window), GDK_CURRENT_TIME);
    return FALSE;
}

gboolean on_map(GtkWidget* window, GdkEvent*, gpointer) {
    gdk_window_focus(gtk_widget_get_window(window), GDK_CURRENT_TIME);
    return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
            out_path = argv[++i];
        } else {
            std::fprintf(stderr, "usage: gtk_text_target --out FILE\n");
            return 2;
        }
    }
    if (out_path.empty()) {
        std::fprintf(stderr, "usage: gtk_text_target --out FILE\n");
        return 2;
    }
    gdk_set_allowed_backends("x11");
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "gtk_text_target");
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
    GtkWidget* view = gtk_text_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
    save(buffer, nullptr);
    g_signal_connect(buffer, "changed", G_CALLBACK(save), nullptr);
    g_signal_connect(view, "focus-in-event", G_CALLBACK(on_focus_in), nullptr);
    g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus_out), nullptr);
    g_signal_connect(window, "map-event", G_CALLBACK(on_map), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(view);
    gtk_main();
    return 0;
}
