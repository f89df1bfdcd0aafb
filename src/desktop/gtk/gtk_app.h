#pragma once
// The desktop application handle on GTK 3 + WebKitGTK: windows by label, each with its own web view and
// content manager (so a page's requests name their window), displays, application events delivered to
// the pages, the tray icon, and work marshalled to the GTK main thread.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "desktop/gtk/webkit_bridge.h"
#include "host/app.h"
#include "host/app_context.h"
#include "host/desktop.h"
#include "host/event_bus.h"
#include "host/ipc.h"
#include "platform/linux/gobject_ref.h"
#include "platform/platform.h"

namespace vocaria::linux_backend {

class GtkApp;

class GtkHostWindow : public host::Window {
  public:
    GtkHostWindow(GtkApp& app, host::WindowSettings settings);
    // Disconnects every handler that reaches this window and lets go of its view and content manager;
    // while the event loop runs, on its thread, the toplevel is destroyed as well.
    ~GtkHostWindow() override;
    GtkHostWindow(const GtkHostWindow&) = delete;
    GtkHostWindow& operator=(const GtkHostWindow&) = delete;

    std::string label() const override { return settings_.label; }
    Result<void> show() override;
    Result<void> hide() override;
    Result<void> set_focus() override;
    Result<void> set_size(double width, double height) override;
    Result<void> set_position(double x, double y) override;
    Result<std::optional<host::Display>> current_display() override;
    Result<void> set_ignore_cursor_events(bool ignore) override;

    // Main thread only.
    void build(WebKitWebView* related);
    WebKitWebView* view() const { return view_.get(); }
    GtkWindow* gtk_window() const { return GTK_WINDOW(window_); }
    void evaluate(const std::string& script);
    void load();
    void fix_size(int width, int height);
    void page_loaded();  // the first load finished (or failed): a pending show happens now
    void apply_input_shape();
    void toplevel_destroyed() { window_ = nullptr; }
    GtkApp& app() const { return app_; }

  private:
    GtkApp& app_;
    host::WindowSettings settings_;
    GtkWidget* window_ = nullptr;  // a toplevel: GTK holds it until it is destroyed
    GObjectRef<WebKitWebView> view_;
    GObjectRef<WebKitUserContentManager> content_;
    bool ignore_cursor_ = false;
    bool page_ready_ = false;
    bool show_pending_ = false;
    bool focus_pending_ = false;
};

class GtkApp : public host::App {
  public:
    struct Hooks {
        host::WindowEventHandler window_event;
    };

    GtkApp(host::AppContext context, host::StateRegistry& state, platform::Platform& platform,
           host::IpcRouter& router, Hooks hooks);
    ~GtkApp() override;

    std::shared_ptr<host::Window> window(std::string_view label) override;
    Result<std::shared_ptr<host::Window>> create_window(const host::WindowSettings& settings) override;
    std::shared_ptr<host::TrayIcon> tray_by_id(std::string_view id) override;
    void on_menu_event(std::function<void(std::string_view id)> handler) override;
    void on_page_process_ended(std::function<void(std::string_view window_label)> handler) override;
    Result<std::vector<host::Display>> displays() override;
    std::optional<host::Display> primary_display() override;
    Result<void> emit(std::string_view event, const json::Json& payload) override;
    std::uint64_t listen(std::string_view event, host::EventHandler handler) override;
    void unlisten(std::uint64_t id) override;
    Result<std::uint64_t> listen_page(std::string_view window_label, std::string_view event) override;
    void unlisten_page(std::string_view window_label, std::uint64_t id) override;
    Result<void> emit_to(std::string_view window_label, std::string_view event,
                         const json::Json& payload) override;
    Result<void> emit_read(std::string_view event, const json::Value& payload,
                           std::optional<std::string_view> window_label) override;
    Result<void> send_channel_message(std::string_view window_label, std::uint64_t channel_id,
                                      const json::Json& message) override;
    void run_on_main_thread(std::function<void()> work) override;
    bool on_main_thread() const override;
    void exit(int code) override;
    host::StateRegistry& state() override { return state_; }
    host::Runtime& runtime() override { return *runtime_; }
    platform::Platform& platform() override { return platform_; }

    // Backend internals, main thread only.
    void set_tray(std::shared_ptr<host::TrayIcon> tray) { tray_ = std::move(tray); }
    void menu_activated(std::string_view id);
    // `release` runs at once on the thread that asks for the exit, `quit` then ends the loop.
    void set_quit(std::function<void()> release, std::function<void()> quit) {
        release_ = std::move(release);
        quit_ = std::move(quit);
    }
    int exit_code() const { return exit_code_; }
    // Under automation the windows are made once the driver's session exists: only views created
    // after that are controlled by it.
    void set_automation_ready(std::function<void()> ready) { automation_ready_ = std::move(ready); }
    void automation_started();
    // Runs the work once the first window's page has started (or failed) its first load.
    void after_first_load(std::function<void()> work);
    void first_load_done(GtkHostWindow* window);
    const host::AppContext& context() const { return context_; }
    WebKitWebContext* web_context() const { return web_context_.get(); }
    WebKitSettings* web_settings() const { return web_settings_.get(); }
    GdkPixbuf* window_icon() const { return window_icon_.get(); }
    void handle_script_message(GtkHostWindow& window, JSCValue* value, WebKitScriptMessageReply* reply);
    bool window_event(GtkHostWindow& window, host::WindowEvent::Kind kind);
    void page_reloading(const std::string& label);
    void page_process_ended(const std::string& label);

    // Runs the work on the main thread and waits for its result; answers `when_ended` without running
    // the work once the event loop has ended, and to a caller still waiting when it ends.
    template <typename T>
    T call_on_main(std::function<T()> work, T when_ended);
    // The builder's word that the event loop has returned: main thread.
    void main_loop_ended();
    bool loop_ended() const;

  private:
    host::EventBus::Delivery page_delivery();
    void deliver_event(std::optional<std::string> only_window, std::string event, std::string payload_json);

    host::AppContext context_;
    host::StateRegistry& state_;
    platform::Platform& platform_;
    host::IpcRouter& router_;
    Hooks hooks_;
    std::unique_ptr<host::Runtime> runtime_;
    std::thread::id main_thread_;
    AssetSource assets_;
    PostedBytes posted_bytes_;
    GObjectRef<WebKitWebContext> web_context_;
    GObjectRef<WebKitSettings> web_settings_;
    GObjectRef<GdkPixbuf> window_icon_;
    mutable std::mutex calls_mutex_;
    std::condition_variable call_done_;
    bool loop_ended_ = false;  // under calls_mutex_

    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<GtkHostWindow>, std::less<>> windows_;
    host::EventBus bus_;

    std::shared_ptr<host::TrayIcon> tray_;
    std::function<void(std::string_view)> menu_handler_;
    std::function<void(std::string_view)> page_process_ended_;
    std::function<void()> automation_ready_;
    GtkHostWindow* first_window_ = nullptr;
    bool first_load_done_ = false;
    std::vector<std::function<void()>> pending_loads_;
    std::function<void()> release_;
    std::function<void()> quit_;
    std::atomic<bool> exiting_{false};
    int exit_code_ = 0;
};

// What a request that needs the event loop answers once the loop has ended (the process is ending).
inline constexpr const char* kLoopEnded = "the event loop has ended";

// Runs the work on the main thread's event loop, queued even when called there; thread-safe.
void invoke_on_main(std::function<void()> work);

// A display as the framework reports it, from a monitor and its index.
host::Display display_of(GdkMonitor* monitor, int index);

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

// VOCARIA_AUTOMATION=1: the web views may be driven by WebKitWebDriver (end-to-end page tests).
bool automation_enabled();

// A pixbuf from PNG bytes; null when they do not decode.
GObjectRef<GdkPixbuf> pixbuf_from_png(const std::string& png);

}  // namespace vocaria::linux_backend
