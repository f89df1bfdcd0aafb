#include "desktop/gtk/gtk_app.h"

#include <fmt/format.h>

#include "host/assets.h"
#include "host/log.h"
#include "platform/opener.h"

namespace vocaria::linux_backend {

host::Display display_of(GdkMonitor* monitor, int index) {
    GdkRectangle g;
    gdk_monitor_get_geometry(monitor, &g);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    host::Display d;
    d.x = g.x * scale;
    d.y = g.y * scale;
    d.width = static_cast<std::uint32_t>(g.width * scale);
    d.height = static_cast<std::uint32_t>(g.height * scale);
    d.scale_factor = scale;
    const char* model = gdk_monitor_get_model(monitor);
    d.name = model != nullptr ? model : fmt::format("monitor-{}", index);
    return d;
}

namespace {

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
    auto* window = static_cast<GtkHostWindow*>(data);
    return window->app().window_event(*window, host::WindowEvent::Kind::CloseRequested) ? TRUE : FALSE;
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
    auto* window = static_cast<GtkHostWindow*>(data);
    window->app().handle_script_message(*window, value, reply);
    return TRUE;
}

bool is_external_url(const char* uri) {
    return g_str_has_prefix(uri, "https://") || g_str_has_prefix(uri, "http://") ||
           g_str_has_prefix(uri, "mailto:") || g_str_has_prefix(uri, "tel:");
}

bool is_inert_frame_url(const char* uri) {
    return g_strcmp0(uri, "about:blank") == 0 || g_strcmp0(uri, "about:srcdoc") == 0;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    auto* window = static_cast<GtkHostWindow*>(data);
    GtkApp* app = &window->app();
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    if (uri == nullptr) uri = "";
    const bool main_frame = webkit_navigation_action_get_frame_name(action) == nullptr;
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && host::is_app_origin_url(uri)) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && !main_frame && is_inert_frame_url(uri)) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    // Everything else stays out of the app's windows: links and new windows to the web go to the
    // default browser, frames and navigations of other origins never load.
    webkit_policy_decision_ignore(decision);
    const bool user_link =
        webkit_navigation_action_is_user_gesture(action) ||
        webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
    if ((type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || main_frame) && user_link &&
        is_external_url(uri)) {
        if (auto opener = app->platform().opener) {
            auto opened = opener->open_url(uri);
            if (!opened) log::warn(log::kShell, "cannot open {}: {}", uri, opened.error());
        }
    } else {
        log::warn(log::kShell, "blocked navigation to {} in window {}", uri, window->label());
    }
    return TRUE;
}

// One record per step of the start, the first time a window passes it; the start-up benchmark reads
// them for its breakdown.
void log_first(GObject* object, const char* step, const std::string& label) {
    const std::string key = std::string("vocaria-startup-") + step;
    if (g_object_get_data(object, key.c_str()) != nullptr) return;
    g_object_set_data(object, key.c_str(), GINT_TO_POINTER(1));
    log::info(log::kShell, "startup: {} {}", step, label);
}

gboolean on_map_event(GtkWidget* widget, GdkEvent*, gpointer data) {
    log_first(G_OBJECT(widget), "mapped", static_cast<GtkHostWindow*>(data)->label());
    return FALSE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* window = static_cast<GtkHostWindow*>(data);
    if (event == WEBKIT_LOAD_STARTED) log_first(G_OBJECT(view), "started", window->label());
    if (event == WEBKIT_LOAD_COMMITTED) log_first(G_OBJECT(view), "committed", window->label());
    if (event == WEBKIT_LOAD_FINISHED) log_first(G_OBJECT(view), "loaded", window->label());
    if (event == WEBKIT_LOAD_STARTED) window->app().page_reloading(window->label());
    if (event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_FINISHED) window->app().first_load_done(window);
    if (event == WEBKIT_LOAD_FINISHED) window->page_loaded();
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
    auto* window = static_cast<GtkHostWindow*>(data);
    log::error(log::kShell, "cannot load {} in window {}: {}", uri ? uri : "", window->label(),
               error ? error->message : "");
    window->app().first_load_done(window);
    return FALSE;
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
    return std::getenv("VOCARIA_DEVTOOLS") == nullptr;  // no reload or inspect entries for users
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    return nullptr;
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* window = static_cast<GtkHostWindow*>(data);
    log::error(log::kShell, "the web process of window {} ended ({}); reloading", window->label(),
               static_cast<int>(reason));
    // The program lets go of what the ended page held (a running recording) before the new document
    // starts, so the reloaded page finds the state it starts from.
    window->app().page_process_ended(window->label());
    webkit_web_view_reload(window->view());
}

// Test pages report what they saw through their document title.
void on_title_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
    auto* window = static_cast<GtkHostWindow*>(data);
    const char* title = webkit_web_view_get_title(view);
    log::info(log::kShell, "test page title in {}: {}", window->label(), title ? title : "");
}

// A toplevel whose close went through is gone: the window must not reach it any more.
void on_window_destroyed(GtkWidget*, gpointer data) {
    static_cast<GtkHostWindow*>(data)->toplevel_destroyed();
}

void on_realize(GtkWidget*, gpointer data) {
    static_cast<GtkHostWindow*>(data)->apply_input_shape();
}

}  // namespace

// ---- windows ---------------------------------------------------------------------------------------

GtkHostWindow::GtkHostWindow(GtkApp& app, host::WindowSettings settings)
    : app_(app), settings_(std::move(settings)) {}

GtkHostWindow::~GtkHostWindow() {
    // Every handler this window connected passes `this`: none may run once it is gone.
    if (content_) g_signal_handlers_disconnect_by_data(content_.get(), this);
    if (view_) g_signal_handlers_disconnect_by_data(view_.get(), this);
    if (window_ != nullptr) g_signal_handlers_disconnect_by_data(window_, this);
    // After the event loop the process is ending: the toolkit is not torn down then, nor from another
    // thread (the references let go here only drop this window's own, the toplevel keeps its view).
    if (window_ != nullptr && !app_.loop_ended() && app_.on_main_thread()) gtk_widget_destroy(window_);
}

void GtkHostWindow::build(WebKitWebView* related) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* w = GTK_WINDOW(window_);
    gtk_window_set_title(w, settings_.title.c_str());
    const int width = host::window_size_pixels(settings_.width).value_or(1);
    const int height = host::window_size_pixels(settings_.height).value_or(1);
    gtk_window_set_default_size(w, width, height);
    // A window the user may not resize keeps a fixed size through its size hints (minimum = maximum):
    // GTK's own non-resizable mode sizes the window from its content and will not shrink it on request.
    if (!settings_.resizable) fix_size(width, height);
    if (!settings_.decorations) gtk_window_set_decorated(w, FALSE);
    if (settings_.always_on_top) gtk_window_set_keep_above(w, TRUE);
    if (settings_.skip_taskbar) {
        gtk_window_set_skip_taskbar_hint(w, TRUE);
        gtk_window_set_skip_pager_hint(w, TRUE);
    }
    if (!settings_.focused) {
        // Never takes the focus from the application the user types into.
        gtk_window_set_accept_focus(w, FALSE);
        gtk_window_set_focus_on_map(w, FALSE);
        if (settings_.always_on_top) gtk_window_set_type_hint(w, GDK_WINDOW_TYPE_HINT_NOTIFICATION);
    }
    if (settings_.center)
        gtk_window_set_position(w, GTK_WIN_POS_CENTER);
    else if (settings_.x && settings_.y)
        gtk_window_move(w, host::window_position_pixels(*settings_.x).value_or(0),
                        host::window_position_pixels(*settings_.y).value_or(0));
    if (app_.window_icon() != nullptr) gtk_window_set_icon(w, app_.window_icon());

    content_ = GObjectRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    const std::string origin_pattern = std::string(host::kAppOrigin) + "/*";
    const char* allow[] = {origin_pattern.c_str(), nullptr};
    WebKitUserScript* shim = webkit_user_script_new(
        transport_shim_source(app_.context().host_scripts).c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content_.get(), shim);
    webkit_user_script_unref(shim);
    const auto& ctx = app_.context();
    if (ctx.global_script && ctx.host_scripts != nullptr) {
        for (const auto& key : ctx.page_scripts) {
            auto source = ctx.host_scripts->load(key);
            if (!source) {
                log::error(log::kShell, "cannot load the page script {}: {}", key, source.error());
                continue;
            }
            WebKitUserScript* script =
                webkit_user_script_new(source->c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
            webkit_user_content_manager_add_script(content_.get(), script);
            webkit_user_script_unref(script);
        }
    }
    g_signal_connect(content_.get(),
                     (std::string("script-message-with-reply-received::") + kMessageHandler).c_str(),
                     G_CALLBACK(on_script_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(content_.get(), kMessageHandler,
                                                                           nullptr);

    // Related views share one web process; they must share one settings object as well.
    // A related view inherits the first view's automation control.
    const gboolean automated = automation_enabled();
    // The view is born floating: the window keeps a reference of its own, beside its container's.
    if (related != nullptr)
        view_ = GObjectRef<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(g_object_ref_sink(
            g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "settings", app_.web_settings(),
                         "user-content-manager", content_.get(), nullptr))));
    else
        view_ = GObjectRef<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(g_object_ref_sink(g_object_new(
            WEBKIT_TYPE_WEB_VIEW, "web-context", app_.web_context(), "settings", app_.web_settings(),
            "user-content-manager", content_.get(), "is-controlled-by-automation", automated, nullptr))));
    g_signal_connect(view_.get(), "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view_.get(), "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view_.get(), "load-failed", G_CALLBACK(on_load_failed), this);
    g_signal_connect(view_.get(), "context-menu", G_CALLBACK(on_context_menu), this);
    g_signal_connect(view_.get(), "create", G_CALLBACK(on_create), this);
    g_signal_connect(view_.get(), "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);

    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_.get()));
    gtk_widget_show(GTK_WIDGET(view_.get()));
    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete_event), this);
    g_signal_connect(window_, "realize", G_CALLBACK(on_realize), this);
    g_signal_connect(window_, "map-event", G_CALLBACK(on_map_event), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(on_window_destroyed), this);

    if (std::getenv("VOCARIA_TEST_PAGES_DIR") != nullptr)
        g_signal_connect(view_.get(), "notify::title", G_CALLBACK(on_title_changed), this);

    // Realized at once, so a hidden window exists for the window system and its input shape applies.
    gtk_widget_realize(window_);
    // A view that shares the first view's web process starts loading only once the first page's load
    // has started, that is once the process runs: two navigations racing in a process that is still
    // starting can lose the first one. Waiting for the first page to commit would add the time the
    // page's document takes to arrive to the start of the overlay.
    if (related == nullptr)
        load();
    else
        app_.after_first_load([this] { load(); });
    if (settings_.visible) (void)show();
}

void GtkHostWindow::fix_size(int width, int height) {
    GdkGeometry hints{};
    hints.min_width = hints.max_width = width;
    hints.min_height = hints.max_height = height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints,
                                  GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
}

void GtkHostWindow::load() {
    log_first(G_OBJECT(view_.get()), "loading", label());
    webkit_web_view_load_uri(view_.get(), host::app_url(settings_.url).c_str());
}

void GtkHostWindow::evaluate(const std::string& script) {
    webkit_web_view_evaluate_javascript(view_.get(), script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
}

Result<void> GtkHostWindow::show() {
    app_.run_on_main_thread([this] {
        // A window appears once its page has loaded: never blank, and with the page's listeners in place.
        if (!page_ready_) {
            show_pending_ = true;
            return;
        }
        // Shown without activation: presenting would take the focus even from a window that refuses it.
        gtk_widget_show(window_);
    });
    return ok();
}

Result<void> GtkHostWindow::hide() {
    app_.run_on_main_thread([this] {
        show_pending_ = false;
        focus_pending_ = false;
        gtk_widget_hide(window_);
    });
    return ok();
}

Result<void> GtkHostWindow::set_focus() {
    app_.run_on_main_thread([this] {
        if (!gtk_window_get_accept_focus(GTK_WINDOW(window_))) return;
        if (show_pending_) {
            focus_pending_ = true;
            return;
        }
        if (!gtk_widget_get_visible(window_)) return;
        gtk_window_present_with_time(GTK_WINDOW(window_), GDK_CURRENT_TIME);
    });
    return ok();
}

void GtkHostWindow::page_loaded() {
    if (page_ready_) return;
    page_ready_ = true;
    if (show_pending_) {
        show_pending_ = false;
        gtk_widget_show(window_);
        if (focus_pending_) gtk_window_present_with_time(GTK_WINDOW(window_), GDK_CURRENT_TIME);
    }
    focus_pending_ = false;
}

Result<void> GtkHostWindow::set_size(double width, double height) {
    const auto pixels_w = host::window_size_pixels(width);
    const auto pixels_h = host::window_size_pixels(height);
    if (!pixels_w || !pixels_h) return make_error("invalid window size");
    const int w = *pixels_w;
    const int h = *pixels_h;
    app_.run_on_main_thread([this, w, h] {
        if (!settings_.resizable) fix_size(w, h);
        gtk_window_resize(GTK_WINDOW(window_), w, h);
    });
    return ok();
}

Result<void> GtkHostWindow::set_position(double x, double y) {
    const auto pixels_x = host::window_position_pixels(x);
    const auto pixels_y = host::window_position_pixels(y);
    if (!pixels_x || !pixels_y) return make_error("invalid window position");
    const int ix = *pixels_x;
    const int iy = *pixels_y;
    app_.run_on_main_thread([this, ix, iy] { gtk_window_move(GTK_WINDOW(window_), ix, iy); });
    return ok();
}

Result<std::optional<host::Display>> GtkHostWindow::current_display() {
    return app_.call_on_main<Result<std::optional<host::Display>>>(
        [this]() -> Result<std::optional<host::Display>> {
            GdkDisplay* display = gdk_display_get_default();
            if (display == nullptr) return make_error("no display");
            GdkMonitor* monitor = nullptr;
            GdkWindow* gdk_window = gtk_widget_get_window(window_);
            // Until it is mapped, a toplevel's X window still sits at (0, 0): only the place GTK was
            // asked for tells where it will appear.
            if (gdk_window != nullptr && gtk_widget_get_mapped(window_))
                monitor = gdk_display_get_monitor_at_window(display, gdk_window);
            if (monitor == nullptr) {
                int x = 0, y = 0, w = 0, h = 0;
                gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
                gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
                monitor = gdk_display_get_monitor_at_point(display, x + w / 2, y + h / 2);
            }
            if (monitor == nullptr) return std::optional<host::Display>();
            for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
                if (gdk_display_get_monitor(display, i) == monitor)
                    return std::optional(display_of(monitor, i));
            return std::optional(display_of(monitor, 0));
        },
        make_error(kLoopEnded));
}

void GtkHostWindow::apply_input_shape() {
    GdkWindow* gdk_window = gtk_widget_get_window(window_);
    if (gdk_window == nullptr) return;  // applied on realize
    if (ignore_cursor_) {
        cairo_region_t* empty = cairo_region_create();
        gdk_window_input_shape_combine_region(gdk_window, empty, 0, 0);
        cairo_region_destroy(empty);
    } else {
        gdk_window_input_shape_combine_region(gdk_window, nullptr, 0, 0);
    }
}

Result<void> GtkHostWindow::set_ignore_cursor_events(bool ignore) {
    app_.run_on_main_thread([this, ignore] {
        ignore_cursor_ = ignore;
        apply_input_shape();
    });
    return ok();
}

}  // namespace vocaria::linux_backend
