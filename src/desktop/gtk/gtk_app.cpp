#include "desktop/gtk/gtk_app.h"

#include <fmt/format.h>

#include <optional>
#include <span>

#include "host/assets.h"
#include "host/byte_transfer.h"
#include "host/json.h"
#include "host/log.h"
#include "host/page_request.h"
#include "platform/linux/gobject_ref.h"
#include "platform/opener.h"

namespace vocaria::linux_backend {

namespace {

// What a request that needs the event loop answers once the loop has ended (the process is ending).
constexpr const char* kLoopEnded = "the event loop has ended";

void invoke_on_main(std::function<void()> work) {
    auto* heap = new std::function<void()>(std::move(work));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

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

// The windows whose pages may send requests.
constexpr std::string_view kRequestWindowLabels[] = {"main", "overlay"};
constexpr std::span<const std::string_view> kRequestWindows(kRequestWindowLabels);

std::optional<std::string> text_of(JSCValue* value) {
    if (value == nullptr || !jsc_value_is_string(value)) return std::nullopt;
    gchar* raw = jsc_value_to_string(value);
    std::optional<std::string> text = raw != nullptr ? std::optional<std::string>(raw) : std::nullopt;
    g_free(raw);
    return text;
}

// The texts of a page's message: the message itself, or the items of the array it is.
host::PageMessage page_message(JSCValue* value) {
    host::PageMessage message;
    if (!jsc_value_is_array(value)) {
        message.head = text_of(value);
        return message;
    }
    auto count = GObjectRef<JSCValue>::adopt(jsc_value_object_get_property(value, "length"));
    const gint32 length = jsc_value_to_int32(count.get());
    for (gint32 i = 0; i < length; ++i) {
        auto item =
            GObjectRef<JSCValue>::adopt(jsc_value_object_get_property_at_index(value, static_cast<guint>(i)));
        if (i == 0)
            message.head = text_of(item.get());
        else
            message.parts.push_back(text_of(item.get()));
    }
    return message;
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

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
    auto* app = static_cast<GtkApp*>(data);
    auto main = std::static_pointer_cast<GtkHostWindow>(app->window("main"));
    return main ? main->view() : nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* app = static_cast<GtkApp*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, app->context().product_name.c_str());
    const host::SemanticVersion& v = app->context().package.version;
    webkit_application_info_set_version(info, static_cast<guint64>(v.major), static_cast<guint64>(v.minor),
                                        static_cast<guint64>(v.patch));
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), app);
    log::info(log::kShell, "automation session started");
    app->automation_started();
}

// A page's reply and the script context its answer is made in. Both belong to the main thread: the
// answer is given there, and they are let go there whichever thread drops the last copy.
class PageReply {
  public:
    PageReply(GtkApp& app, WebKitScriptMessageReply* reply, JSCContext* js)
        : app_(app), reply_(webkit_script_message_reply_ref(reply)), js_(GObjectRef<JSCContext>::share(js)) {}
    PageReply(const PageReply&) = delete;
    PageReply& operator=(const PageReply&) = delete;
    ~PageReply() {
        app_.run_on_main_thread([reply = reply_, js = std::move(js_)]() mutable {
            js.reset();
            webkit_script_message_reply_unref(reply);
        });
    }

    // Main thread.
    void answer(const std::string& text) {
        auto value = GObjectRef<JSCValue>::adopt(jsc_value_new_string(js_.get(), text.c_str()));
        webkit_script_message_reply_return_value(reply_, value.get());
    }

  private:
    GtkApp& app_;
    WebKitScriptMessageReply* reply_;
    GObjectRef<JSCContext> js_;
};

}  // namespace

bool automation_enabled() {
    const char* value = std::getenv("VOCARIA_AUTOMATION");
    return value != nullptr && std::string_view(value) == "1";
}

GObjectRef<GdkPixbuf> pixbuf_from_png(const std::string& png) {
    if (png.empty()) return {};
    auto loader = GObjectRef<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new_with_type("png", nullptr));
    if (!loader) return {};
    if (gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(png.data()), png.size(),
                                nullptr) &&
        gdk_pixbuf_loader_close(loader.get(), nullptr))
        return GObjectRef<GdkPixbuf>::share(gdk_pixbuf_loader_get_pixbuf(loader.get()));
    gdk_pixbuf_loader_close(loader.get(), nullptr);
    return {};
}

template <typename T>
T GtkApp::call_on_main(std::function<T()> work, T when_ended) {
    if (on_main_thread()) return loop_ended() ? std::move(when_ended) : work();
    // Once the loop has ended nothing runs the queued work: the caller must not wait for it, and work
    // still queued then must never run, as it may refer to the caller's frame.
    std::optional<T> result;
    {
        std::lock_guard lock(calls_mutex_);
        if (loop_ended_) return when_ended;
    }
    invoke_on_main([&, this] {
        {
            std::lock_guard lock(calls_mutex_);
            if (loop_ended_) return;
        }
        T value = work();
        {
            std::lock_guard lock(calls_mutex_);
            result.emplace(std::move(value));
        }
        call_done_.notify_all();
    });
    std::unique_lock lock(calls_mutex_);
    call_done_.wait(lock, [&] { return result.has_value() || loop_ended_; });
    return result ? std::move(*result) : std::move(when_ended);
}

void GtkApp::main_loop_ended() {
    {
        std::lock_guard lock(calls_mutex_);
        loop_ended_ = true;
    }
    call_done_.notify_all();
}

bool GtkApp::loop_ended() const {
    std::lock_guard lock(calls_mutex_);
    return loop_ended_;
}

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
    WebKitUserScript* shim =
        webkit_user_script_new(transport_shim_source(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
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

// ---- the application -------------------------------------------------------------------------------

GtkApp::GtkApp(host::AppContext context, host::StateRegistry& state, platform::Platform& platform,
               host::IpcRouter& router, Hooks hooks)
    : context_(std::move(context)),
      state_(state),
      platform_(platform),
      router_(router),
      hooks_(std::move(hooks)),
      runtime_(std::make_unique<host::Runtime>()),
      main_thread_(std::this_thread::get_id()),
      assets_(context_.assets) {
    web_context_ = GObjectRef<WebKitWebContext>::adopt(
        create_web_context(context_.identifier, &assets_, &posted_bytes_));
    web_settings_ = GObjectRef<WebKitSettings>::adopt(create_shared_settings());
    window_icon_ = pixbuf_from_png(context_.window_icon.png);
    if (automation_enabled()) {
        webkit_web_context_set_automation_allowed(web_context_.get(), TRUE);
        g_signal_connect(web_context_.get(), "automation-started", G_CALLBACK(on_automation_started), this);
    }
}

GtkApp::~GtkApp() {
    // The process ends without tearing the toolkit down: the web context outlives this handle in its
    // views, so the handler that reaches it goes first.
    if (web_context_) g_signal_handlers_disconnect_by_data(web_context_.get(), this);
}

std::shared_ptr<host::Window> GtkApp::window(std::string_view label) {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second;
}

Result<std::shared_ptr<host::Window>> GtkApp::create_window(const host::WindowSettings& settings) {
    return call_on_main<Result<std::shared_ptr<host::Window>>>(
        [&]() -> Result<std::shared_ptr<host::Window>> {
            if (settings.label.empty()) return make_error("a window needs a label");
            WebKitWebView* related = nullptr;
            {
                std::lock_guard lock(mutex_);
                if (windows_.count(settings.label))
                    return make_error(fmt::format("a window with label `{}` already exists", settings.label));
                if (!windows_.empty()) related = windows_.begin()->second->view();
            }
            auto window = std::make_shared<GtkHostWindow>(*this, settings);
            if (related == nullptr) first_window_ = window.get();
            window->build(related);
            {
                std::lock_guard lock(mutex_);
                windows_[settings.label] = window;
            }
            return std::shared_ptr<host::Window>(window);
        },
        make_error(kLoopEnded));
}

std::shared_ptr<host::TrayIcon> GtkApp::tray_by_id(std::string_view id) {
    if (tray_ && tray_->id() == id) return tray_;
    return nullptr;
}

void GtkApp::on_menu_event(std::function<void(std::string_view id)> handler) {
    run_on_main_thread(
        [this, handler = std::move(handler)]() mutable { menu_handler_ = std::move(handler); });
}

void GtkApp::on_page_process_ended(std::function<void(std::string_view window_label)> handler) {
    run_on_main_thread(
        [this, handler = std::move(handler)]() mutable { page_process_ended_ = std::move(handler); });
}

void GtkApp::page_process_ended(const std::string& label) {
    if (page_process_ended_) page_process_ended_(label);
}

void GtkApp::menu_activated(std::string_view id) {
    if (menu_handler_) menu_handler_(id);
}

Result<std::vector<host::Display>> GtkApp::displays() {
    return call_on_main<Result<std::vector<host::Display>>>(
        []() -> Result<std::vector<host::Display>> {
            GdkDisplay* display = gdk_display_get_default();
            if (display == nullptr) return make_error("no display");
            std::vector<host::Display> out;
            for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
                out.push_back(display_of(gdk_display_get_monitor(display, i), i));
            return out;
        },
        make_error(kLoopEnded));
}

std::optional<host::Display> GtkApp::primary_display() {
    return call_on_main<std::optional<host::Display>>(
        []() -> std::optional<host::Display> {
            GdkDisplay* display = gdk_display_get_default();
            if (display == nullptr) return std::nullopt;
            GdkMonitor* primary = gdk_display_get_primary_monitor(display);
            if (primary == nullptr) return std::nullopt;
            for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
                if (gdk_display_get_monitor(display, i) == primary) return display_of(primary, i);
            return display_of(primary, 0);
        },
        std::nullopt);
}

Result<void> GtkApp::emit(std::string_view event, const json::Json& payload) {
    bus_.emit(event, host::EventPayload(payload), std::nullopt, page_delivery());
    return ok();
}

Result<void> GtkApp::emit_to(std::string_view window_label, std::string_view event,
                             const json::Json& payload) {
    bus_.emit(event, host::EventPayload(payload), window_label, page_delivery());
    return ok();
}

Result<void> GtkApp::emit_read(std::string_view event, const json::Value& payload,
                               std::optional<std::string_view> window_label) {
    // The pages' text is written from the tree the page's payload was read into.
    bus_.emit(event, host::EventPayload(payload), window_label, page_delivery());
    return ok();
}

host::EventBus::Delivery GtkApp::page_delivery() {
    return [this](std::optional<std::string_view> window, std::string_view event,
                  const host::EventPayload& payload) {
        std::optional<std::string> only_window;
        if (window) only_window = std::string(*window);
        deliver_event(std::move(only_window), std::string(event), payload.text());
    };
}

void GtkApp::deliver_event(std::optional<std::string> only_window, std::string event,
                           std::string payload_json) {
    run_on_main_thread([this, only_window = std::move(only_window), event = std::move(event),
                        payload_json = std::move(payload_json)] {
        for (const auto& target : bus_.page_targets(event, only_window)) {
            std::shared_ptr<GtkHostWindow> window;
            {
                std::lock_guard lock(mutex_);
                auto it = windows_.find(target.window);
                if (it != windows_.end()) window = it->second;
            }
            if (window) window->evaluate(delivery_script("event", target.id, payload_json, event));
        }
    });
}

std::uint64_t GtkApp::listen(std::string_view event, host::EventHandler handler) {
    return bus_.listen(event, std::move(handler));
}

void GtkApp::unlisten(std::uint64_t id) {
    bus_.unlisten(id);
}

Result<std::uint64_t> GtkApp::listen_page(std::string_view window_label, std::string_view event) {
    {
        std::lock_guard lock(mutex_);
        if (!windows_.count(window_label))
            return make_error(fmt::format("window not found: {}", window_label));
    }
    const std::uint64_t id = bus_.next_id();
    run_on_main_thread([this, id, w = std::string(window_label), e = std::string(event)]() mutable {
        bus_.add_page_listener(id, std::move(w), std::move(e));
    });
    return id;
}

void GtkApp::unlisten_page(std::string_view window_label, std::uint64_t id) {
    run_on_main_thread([this, id, w = std::string(window_label)] { bus_.remove_page_listener(w, id); });
}

void GtkApp::page_reloading(const std::string& label) {
    // A new document starts without listeners; the old document's are gone with it.
    bus_.drop_page_listeners(label);
}

Result<void> GtkApp::send_channel_message(std::string_view window_label, std::uint64_t channel_id,
                                          const json::Json& message) {
    auto target = window(window_label);
    if (!target) return make_error(fmt::format("window not found: {}", window_label));
    run_on_main_thread(
        [target = std::static_pointer_cast<GtkHostWindow>(target), channel_id, text = json::write(message)] {
            target->evaluate(delivery_script("channel", channel_id, text, ""));
        });
    return ok();
}

void GtkApp::run_on_main_thread(std::function<void()> work) {
    if (on_main_thread()) {
        work();
        return;
    }
    invoke_on_main(std::move(work));
}

bool GtkApp::on_main_thread() const {
    return std::this_thread::get_id() == main_thread_;
}

void GtkApp::exit(int code) {
    // The single-instance name goes first, so a process started just before (a restart) becomes the
    // new primary instead of handing its command line to this one.
    if (!exiting_.exchange(true) && release_) release_();
    invoke_on_main([this, code] {
        exit_code_ = code;
        if (quit_) quit_();
    });
}

void GtkApp::after_first_load(std::function<void()> work) {
    if (first_load_done_)
        work();
    else
        pending_loads_.push_back(std::move(work));
}

void GtkApp::first_load_done(GtkHostWindow* window) {
    if (first_load_done_ || window != first_window_) return;
    first_load_done_ = true;
    auto pending = std::move(pending_loads_);
    pending_loads_.clear();
    for (auto& work : pending) work();
}

void GtkApp::automation_started() {
    auto ready = std::move(automation_ready_);
    automation_ready_ = nullptr;
    if (ready) ready();
}

bool GtkApp::window_event(GtkHostWindow& window, host::WindowEvent::Kind kind) {
    host::WindowEvent event;
    event.kind = kind;
    if (hooks_.window_event) hooks_.window_event(window, event);
    return event.prevent_close;
}

void GtkApp::handle_script_message(GtkHostWindow& window, JSCValue* value, WebKitScriptMessageReply* reply) {
    // Answers may come from a worker thread; WebKit is only touched on the main thread. The page's
    // transport reads the first character: "1" JSON text, "2" a byte vector as base64 (encoded here, on
    // the answering thread), "0" a rejection.
    auto pending = std::make_shared<PageReply>(*this, reply, jsc_value_get_context(value));
    auto send = [this, pending](std::string text) {
        run_on_main_thread([pending, text = std::move(text)] { pending->answer(text); });
    };
    host::Responder responder(
        [send](bool ok, std::string text) {
            text.insert(text.begin(), ok ? '1' : '0');
            send(std::move(text));
        },
        [send](std::vector<std::uint8_t> bytes) { send(host::base64_encode(bytes, "2")); });

    auto decoded = host::decode_page_request(
        page_message(value), [&](std::string_view name) { return posted_bytes_.take(window.view(), name); },
        window.label());
    if (!decoded) {
        responder.reject(decoded.error());
        return;
    }
    host::InvokeRequest request = std::move(decoded).value();
    const char* uri = webkit_web_view_get_uri(window.view());
    auto admitted = host::admit_page_request(
        request, uri ? std::optional<std::string_view>(uri) : std::nullopt, kRequestWindows);
    if (!admitted) {
        log::warn(log::kShell, "refused IPC request {} from {} in window {}", request.command, uri ? uri : "",
                  request.window);
        responder.reject(admitted.error());
        return;
    }
    router_.invoke(*this, std::move(request), responder);
}

}  // namespace vocaria::linux_backend
