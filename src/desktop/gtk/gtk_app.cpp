/*
 * Implements the GTK application handle: work from any thread is marshalled onto the GTK main
 * loop, and windows are kept by label under `mutex_`. Bus events reach pages as scripts evaluated
 * in their views. Page script messages are decoded, checked against the page's URI and handed to
 * the IPC router with a responder that answers on the main thread. Byte answers of 4096 bytes or
 * more stay in `posted_bytes_` and the page gets only their name and length. Blocking calls go
 * through `call_on_main`, which gives up once `main_loop_ended` has been reported.
 */
#include "desktop/gtk/gtk_app.h"

#include <fmt/format.h>

#include <cstdlib>
#include <optional>
#include <span>
#include <string_view>

#include "host/assets.h"
#include "host/byte_transfer.h"
#include "host/json.h"
#include "host/log.h"
#include "host/page_request.h"
#include "platform/linux/gobject_ref.h"
#include "platform/opener.h"

namespace vocaria::linux_backend {

// The function is moved to the heap because the GLib call carries only a `gpointer`; the destroy
// notify deletes it once the source is done with it.
void invoke_on_main(std::function<void()> work) {
    auto* heap = new std::function<void()>(std::move(work));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            // Removing the source makes the work run exactly once.
            return G_SOURCE_REMOVE;
        },
        heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

namespace {

// Byte answers from this size on are answered by name (a recording's FLAC is always bigger).
constexpr std::size_t kAnswerByNameFrom = 4096;

// For benchmarks only: VOCARIA_BENCH_ANSWERS_AS_TEXT=1 answers every byte vector as base64 text, the
// former way, so a run can measure both ways with one build.
bool answers_as_text() {
    // The function-local static reads the environment once, with thread-safe initialisation; later
    // changes to the variable are not seen.
    static const bool as_text = [] {
        const char* v = std::getenv("VOCARIA_BENCH_ANSWERS_AS_TEXT");
        // Only the exact text "1" turns it on; "true" or "01" leave it off.
        return v != nullptr && std::string_view(v) == "1";
    }();
    return as_text;
}

// Gives nullopt for a null or non-string value; otherwise the GLib-allocated text is copied into a
// `std::string` and freed.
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
    // A single value fills only `head`; `parts` stays empty.
    if (!jsc_value_is_array(value)) {
        message.head = text_of(value);
        return message;
    }
    // The length is read as a JS property; the adopted reference releases that temporary value. A
    // negative length runs the loop zero times.
    auto count = GObjectRef<JSCValue>::adopt(jsc_value_object_get_property(value, "length"));
    const gint32 length = jsc_value_to_int32(count.get());
    // For `["invoke","a",5]` the head is "invoke" and the parts are "a" and nullopt: non-string
    // items keep their slot as nullopt, so positions do not shift.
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

// WebDriver asks for a view to drive: it gets the view of the window labelled `automation_window`,
// or null when no such window exists yet.
WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
    auto* app = static_cast<GtkApp*>(data);
    auto driven = std::static_pointer_cast<GtkHostWindow>(app->window(app->context().automation_window));
    return driven ? driven->view() : nullptr;
}

// Gives the session the product name and package version, lets WebDriver ask for views, and then
// runs the pending ready callback through `automation_started`.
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
    // Takes its own references to the reply and the script context, so both stay valid after the
    // signal handler returns.
    PageReply(GtkApp& app, WebKitScriptMessageReply* reply, JSCContext* js)
        : app_(app), reply_(webkit_script_message_reply_ref(reply)), js_(GObjectRef<JSCContext>::share(js)) {}
    PageReply(const PageReply&) = delete;
    PageReply& operator=(const PageReply&) = delete;
    // The lambda captures the raw reply and takes over the context reference, so the last
    // references are dropped on the main thread. When this destructor already runs there, they are
    // dropped at once. `app_` must outlive every reply.
    ~PageReply() {
        app_.run_on_main_thread([reply = reply_, js = std::move(js_)]() mutable {
            js.reset();
            webkit_script_message_reply_unref(reply);
        });
    }

    // Main thread.
    void answer(const std::string& text) {
        // The answer is a JS string made in the context the message came from; main thread only.
        auto value = GObjectRef<JSCValue>::adopt(jsc_value_new_string(js_.get(), text.c_str()));
        webkit_script_message_reply_return_value(reply_, value.get());
    }

  private:
    GtkApp& app_;
    WebKitScriptMessageReply* reply_;
    GObjectRef<JSCContext> js_;
};

}  // namespace

// Unlike `answers_as_text`, this reads the environment on every call.
bool automation_enabled() {
    const char* value = std::getenv("VOCARIA_AUTOMATION");
    return value != nullptr && std::string_view(value) == "1";
}

// Empty input returns null without creating a loader. The decoded pixbuf belongs to the loader, so
// it is shared, gaining a reference that outlives the loader.
GObjectRef<GdkPixbuf> pixbuf_from_png(const std::string& png) {
    if (png.empty()) return {};
    auto loader = GObjectRef<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new_with_type("png", nullptr));
    if (!loader) return {};
    if (gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(png.data()), png.size(),
                                nullptr) &&
        gdk_pixbuf_loader_close(loader.get(), nullptr))
        return GObjectRef<GdkPixbuf>::share(gdk_pixbuf_loader_get_pixbuf(loader.get()));
    // After a failed write the loader is still closed before it is released; the error is
    // discarded.
    gdk_pixbuf_loader_close(loader.get(), nullptr);
    return {};
}

// Setting the flag under `calls_mutex_` and waking every waiter makes each blocked `call_on_main`
// return its `when_ended` value.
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
    // The constructing thread becomes the main thread, so the app must be built on the thread that
    // runs the GTK loop. `assets_` and `posted_bytes_` are declared before `web_context_`, so they
    // are already built when their addresses are handed over.
    web_context_ = GObjectRef<WebKitWebContext>::adopt(
        create_web_context(context_.identifier, &assets_, &posted_bytes_));
    web_settings_ = GObjectRef<WebKitSettings>::adopt(create_shared_settings());
    window_icon_ = pixbuf_from_png(context_.window_icon.png);
    // The handler is connected with `this` as its data, which is what the destructor disconnects
    // by.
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

// Callable from any thread. The transparent comparator lets a `string_view` find a label without
// building a string; an unknown label gives null.
std::shared_ptr<host::Window> GtkApp::window(std::string_view label) {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second;
}

// Runs on the main thread while the caller waits, which is why `settings` may be captured by
// reference. An empty label or a label already in use is an error. A new view is related to the
// view of the first window in label order. The window made while the map is empty becomes
// `first_window_`. `mutex_` is not held while `build` runs.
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

// Only the single tray given to `set_tray` can match.
std::shared_ptr<host::TrayIcon> GtkApp::tray_by_id(std::string_view id) {
    if (tray_ && tray_->id() == id) return tray_;
    return nullptr;
}

// The handler is swapped on the main thread, where `menu_activated` also reads it, so no lock is
// taken.
void GtkApp::on_menu_event(std::function<void(std::string_view id)> handler) {
    run_on_main_thread(
        [this, handler = std::move(handler)]() mutable { menu_handler_ = std::move(handler); });
}

void GtkApp::on_page_process_ended(std::function<void(std::string_view window_label)> handler) {
    run_on_main_thread(
        [this, handler = std::move(handler)]() mutable { page_process_ended_ = std::move(handler); });
}

// Does nothing while no handler is set.
void GtkApp::page_process_ended(const std::string& label) {
    if (page_process_ended_) page_process_ended_(label);
}

void GtkApp::menu_activated(std::string_view id) {
    if (menu_handler_) menu_handler_(id);
}

// Each monitor is reported with its position in the display's list. There is an error when there
// is no default display, and the `kLoopEnded` error once the loop has ended.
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

// The primary monitor's index is looked up in the monitor list, falling back to 0 if it is not
// found. Returns nullopt with no display, no primary monitor, or an ended loop.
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

// A null window label sends the event to every window's listeners; this always reports success.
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

// The bus calls the returned function with views into its own data. They are copied into owned
// strings because delivery happens later, on the main thread.
host::EventBus::Delivery GtkApp::page_delivery() {
    return [this](std::optional<std::string_view> window, std::string_view event,
                  const host::EventPayload& payload) {
        std::optional<std::string> only_window;
        if (window) only_window = std::string(*window);
        deliver_event(std::move(only_window), std::string(event), payload.text());
    };
}

// On the main thread, the bus names the page listeners for the event, narrowed to `only_window`
// when one is given. Each window is copied out of the map so `evaluate` runs without holding
// `mutex_`, and a target whose label is not in the map is skipped.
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

// Host-side listeners go straight to the bus; no page is involved.
std::uint64_t GtkApp::listen(std::string_view event, host::EventHandler handler) {
    return bus_.listen(event, std::move(handler));
}

void GtkApp::unlisten(std::uint64_t id) {
    bus_.unlisten(id);
}

// The window is checked now and the id is taken at once, so the caller gets it synchronously; the
// listener itself is registered later on the main thread.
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

// Neither the window nor the id is checked; removal is queued for the main thread.
void GtkApp::unlisten_page(std::string_view window_label, std::uint64_t id) {
    run_on_main_thread([this, id, w = std::string(window_label)] { bus_.remove_page_listener(w, id); });
}

void GtkApp::page_reloading(const std::string& label) {
    // A new document starts without listeners; the old document's are gone with it.
    bus_.drop_page_listeners(label);
}

// The message is serialised on the calling thread. The captured shared pointer keeps the window
// alive until the script runs.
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

// On the main thread the work runs inline, ahead of any work already queued; elsewhere it is
// queued.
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

// `exchange` makes `release_` run at most once, however many threads ask to exit. The code is
// stored on the main thread just before `quit_`, so `exit_code()` read after the loop sees it.
void GtkApp::exit(int code) {
    // The single-instance name goes first, so a process started just before (a restart) becomes the
    // new primary instead of handing its command line to this one.
    if (!exiting_.exchange(true) && release_) release_();
    invoke_on_main([this, code] {
        exit_code_ = code;
        if (quit_) quit_();
    });
}

// Main thread only, as there is no lock: runs at once after the first load, otherwise waits in
// `pending_loads_`.
void GtkApp::after_first_load(std::function<void()> work) {
    if (first_load_done_)
        work();
    else
        pending_loads_.push_back(std::move(work));
}

// Only the first window's report counts. The list is moved out and cleared before running, so work
// that calls `after_first_load` runs at once instead of changing the vector being walked.
void GtkApp::first_load_done(GtkHostWindow* window) {
    if (first_load_done_ || window != first_window_) return;
    first_load_done_ = true;
    auto pending = std::move(pending_loads_);
    pending_loads_.clear();
    for (auto& work : pending) work();
}

// Moving the callback out and nulling it first makes it run at most once, even if a second session
// starts.
void GtkApp::automation_started() {
    auto ready = std::move(automation_ready_);
    automation_ready_ = nullptr;
    if (ready) ready();
}

// The hook may set `prevent_close`; without a hook this returns false.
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
            // A success answer becomes "1" plus its JSON text, a failure "0" plus its message.
            text.insert(text.begin(), ok ? '1' : '0');
            send(std::move(text));
        },
        [this, send, view = static_cast<const void*>(window.view())](std::vector<std::uint8_t> bytes) {
            // A recording goes back to the host far more often than the page looks at it: from a few
            // kilobytes on the answer is only its name and length, "3<name>:<length>", and the bytes
            // stay here (a megabyte of text takes a hundred milliseconds and more to cross).
            if (bytes.size() < kAnswerByNameFrom || answers_as_text()) {
                // Vectors under 4096 bytes are encoded here, on the answering thread, as "2" plus
                // base64.
                send(host::base64_encode(bytes, "2"));
                return;
            }
            // `posted_bytes_` is only used on the main thread, with the bytes keyed by the
            // window's view. A 10000-byte FLAC answers "3<name>:10000"; the size is taken before
            // the bytes are moved.
            run_on_main_thread([this, send, view, bytes = std::move(bytes)]() mutable {
                const std::size_t size = bytes.size();
                send("3" + posted_bytes_.keep_answer(view, std::move(bytes)) + ":" + std::to_string(size));
            });
        });

    // Byte parts that the message names are taken from `posted_bytes_` for this window's view; a
    // message that does not decode is rejected.
    auto decoded = host::decode_page_request(
        page_message(value), [&](std::string_view name) { return posted_bytes_.take(window.view(), name); },
        window.label());
    if (!decoded) {
        responder.reject(decoded.error());
        return;
    }
    host::InvokeRequest request = std::move(decoded).value();
    const char* uri = webkit_web_view_get_uri(window.view());
    // The request is checked against the page's current URI (nullopt when the view has none) and
    // the context's `request_windows`; a refusal is logged and rejected.
    auto admitted = host::admit_page_request(
        request, uri ? std::optional<std::string_view>(uri) : std::nullopt, context().request_windows);
    if (!admitted) {
        log::warn(log::kShell, "refused IPC request {} from {} in window {}", request.command, uri ? uri : "",
                  request.window);
        responder.reject(admitted.error());
        return;
    }
    // The router answers through the responder, from whatever thread finishes the command.
    router_.invoke(*this, std::move(request), responder);
}

}  // namespace vocaria::linux_backend
