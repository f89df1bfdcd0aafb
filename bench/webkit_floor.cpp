// The least GTK 3 + WebKitGTK program that puts on screen what the app's start does: a hidden 520 x 750
// main window and a 30 x 7 undecorated, always-on-top window that never takes the focus, both views in
// one web process (related views with one settings object), each loading the app's own built page, the
// small window mapped once its page has committed. The start-up benchmark runs it beside the app: the
// engine's own start and memory are the floor the app's figures are set against.
//
// No native host, no tray, no single-instance name: the pages find no transport and stay as they are.
// Everything else is the engine's defaults: this is the least program that does it, so what the app
// gains over it by its own choices (software drawing, the smallest cache) shows in the ratios.
//
// Usage: webkit_floor DIST_DIR   (the page build, ui/dist)

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char* kScheme = "vocaria-floor";

std::string dist_dir;

const char* content_type_for(const std::string& path) {
    auto ends = [&](const char* suffix) {
        const std::size_t n = std::strlen(suffix);
        return path.size() >= n && path.compare(path.size() - n, n, suffix) == 0;
    };
    if (ends(".html")) return "text/html";
    if (ends(".js") || ends(".mjs")) return "text/javascript";
    if (ends(".css")) return "text/css";
    if (ends(".svg")) return "image/svg+xml";
    if (ends(".png")) return "image/png";
    if (ends(".woff2")) return "font/woff2";
    if (ends(".woff")) return "font/woff";
    if (ends(".json")) return "application/json";
    return "application/octet-stream";
}

// Files of the page build, by the URI's path; the same origin for both pages, as in the app.
void serve(WebKitURISchemeRequest* request, gpointer) {
    std::string path = webkit_uri_scheme_request_get_path(request);
    if (path.empty() || path == "/") path = "/index.html";
    gchar* body = nullptr;
    gsize size = 0;
    GError* error = nullptr;
    if (path.find("..") != std::string::npos ||
        !g_file_get_contents((dist_dir + path).c_str(), &body, &size, &error)) {
        if (error == nullptr) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    GInputStream* stream = g_memory_input_stream_new_from_data(body, static_cast<gssize>(size), g_free);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size), content_type_for(path));
    g_object_unref(stream);
}

GtkWidget* overlay = nullptr;
WebKitWebView* overlay_view = nullptr;

void on_overlay_load(WebKitWebView*, WebKitLoadEvent event, gpointer) {
    if (event == WEBKIT_LOAD_COMMITTED && !gtk_widget_get_visible(overlay)) gtk_widget_show(overlay);
}

// The second view starts its load once the shared process runs, as the app's does: two navigations
// racing in a process that is still starting can lose the first.
void on_main_load(WebKitWebView*, WebKitLoadEvent event, gpointer) {
    static bool started = false;
    if (event != WEBKIT_LOAD_STARTED || started) return;
    started = true;
    webkit_web_view_load_uri(overlay_view, (std::string(kScheme) + "://localhost/overlay.html").c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIST_DIR\n", argv[0]);
        return 2;
    }
    dist_dir = argv[1];
    gtk_init(&argc, &argv);

    WebKitWebContext* context = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(context, kScheme, serve, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
    // One settings object for both related views: views in one web process with settings of their own
    // bring that process down.
    WebKitSettings* settings = webkit_settings_new();

    GtkWidget* main_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(main_window), 520, 750);
    auto* main_view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, nullptr));
    gtk_container_add(GTK_CONTAINER(main_window), GTK_WIDGET(main_view));
    gtk_widget_show(GTK_WIDGET(main_view));
    gtk_widget_realize(main_window);  // hidden, but known to the window system

    overlay = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* small = GTK_WINDOW(overlay);
    gtk_window_set_default_size(small, 30, 7);
    GdkGeometry hints{};
    hints.min_width = hints.max_width = 30;
    hints.min_height = hints.max_height = 7;
    gtk_window_set_geometry_hints(small, nullptr, &hints,
                                  GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
    gtk_window_set_decorated(small, FALSE);
    gtk_window_set_keep_above(small, TRUE);
    gtk_window_set_skip_taskbar_hint(small, TRUE);
    gtk_window_set_skip_pager_hint(small, TRUE);
    gtk_window_set_accept_focus(small, FALSE);
    gtk_window_set_focus_on_map(small, FALSE);
    gtk_window_set_type_hint(small, GDK_WINDOW_TYPE_HINT_NOTIFICATION);
    overlay_view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", main_view, "settings", settings, nullptr));
    gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(overlay_view));
    gtk_widget_show(GTK_WIDGET(overlay_view));
    gtk_widget_realize(overlay);

    g_signal_connect(main_view, "load-changed", G_CALLBACK(on_main_load), nullptr);
    g_signal_connect(overlay_view, "load-changed", G_CALLBACK(on_overlay_load), nullptr);
    webkit_web_view_load_uri(main_view, (std::string(kScheme) + "://localhost/index.html").c_str());

    gtk_main();
    return 0;
}
