#pragma once
// An application handle without a desktop: windows that remember their geometry and requests, a list of
// displays, application events delivered to native listeners and an optional sink, and an event-loop
// thread that is whichever thread calls run_pending().

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "host/app.h"
#include "host/event_bus.h"
#include "platform/platform.h"

namespace vocaria::fake {

class FakeWindow : public host::Window {
  public:
    explicit FakeWindow(host::WindowSettings settings);
    std::string label() const override { return settings_.label; }
    Result<void> show() override;
    Result<void> hide() override;
    Result<void> set_focus() override;
    Result<void> set_size(double width, double height) override;
    Result<void> set_position(double x, double y) override;
    Result<std::optional<host::Display>> current_display() override;
    Result<void> set_ignore_cursor_events(bool ignore) override;

    struct Snapshot {
        bool visible;
        bool focused;
        bool ignores_cursor;
        double x, y, width, height;
    };
    Snapshot snapshot() const;
    std::vector<std::string> requests() const;  // "show", "focus", "size 146x30", "move 887,976", ...

    std::optional<host::Display> display;        // what current_display answers
    std::optional<std::string> request_failure;  // every request fails with this text when set
    bool keep_requests = true;                   // requests() lists nothing when off

  private:
    Result<void> record(std::string request);
    mutable std::mutex mutex_;
    host::WindowSettings settings_;
    bool visible_;
    bool focused_ = false;
    bool ignores_cursor_ = false;
    double x_, y_, width_, height_;
    std::vector<std::string> requests_;
};

class FakeTray : public host::TrayIcon {
  public:
    explicit FakeTray(std::string id) : id_(std::move(id)) {}
    std::string id() const override { return id_; }
    Result<void> set_menu(std::vector<host::MenuItem> items) override;
    void on_event(std::function<void(const host::TrayEvent&)> handler) override;

    std::optional<std::string> menu_failure;
    std::vector<host::MenuItem> menu;
    std::function<void(const host::TrayEvent&)> handler;

  private:
    std::string id_;
};

class FakeApp : public host::App {
  public:
    FakeApp();
    ~FakeApp() override;

    std::shared_ptr<host::Window> window(std::string_view label) override;
    Result<std::shared_ptr<host::Window>> create_window(const host::WindowSettings& settings) override;
    std::shared_ptr<host::TrayIcon> tray_by_id(std::string_view id) override;
    void on_menu_event(std::function<void(std::string_view id)> handler) override;
    void on_page_process_ended(std::function<void(std::string_view window_label)> handler) override;
    Result<std::vector<host::Display>> displays() override;
    std::optional<host::Display> primary_display() override;
    Result<void> emit(std::string_view event, const json::Json& payload) override;
    Result<void> emit_read(std::string_view event, const json::Value& payload,
                           std::optional<std::string_view> window_label) override;
    std::uint64_t listen(std::string_view event, host::EventHandler handler) override;
    void unlisten(std::uint64_t id) override;
    Result<void> send_channel_message(std::string_view window_label, std::uint64_t channel_id,
                                      const json::Json& message) override;
    void run_on_main_thread(std::function<void()> work) override;
    bool on_main_thread() const override;
    void exit(int code) override;
    host::StateRegistry& state() override { return state_; }
    host::Runtime& runtime() override { return *runtime_; }
    platform::Platform& platform() override { return platform_; }

    // Runs queued main-thread work on the calling thread, which becomes the event-loop thread.
    // Waits up to `timeout_ms` for work when none is queued; answers how many items ran.
    std::size_t run_pending(int timeout_ms = 0);

    std::shared_ptr<FakeWindow> fake_window(std::string_view label);
    void add_window(host::WindowSettings settings);

    // Test knobs.
    std::shared_ptr<FakeTray> tray;  // the tray icon "main", when set
    std::function<void(std::string_view id)> menu_handler;
    std::function<void(std::string_view window_label)> page_process_ended;  // as a crash would call it
    std::vector<host::Display> display_list;
    std::optional<std::string> displays_failure;
    std::optional<host::Display> primary;
    std::optional<std::string> create_failure;
    // Every event emitted, with its payload's JSON text.
    std::function<void(std::string_view event, std::string_view payload_json)> event_sink;
    // Whether the app keeps what it was asked to do (emitted(), channel_messages() and each window's
    // requests()) for tests to read back; a long-running driver that writes everything out turns it off.
    // Set before the app is used.
    bool keep_history = true;
    std::optional<int> exit_code() const;
    std::vector<std::pair<std::string, json::Json>> emitted() const;
    struct ChannelMessage {
        std::string window;
        std::uint64_t channel;
        json::Json message;
    };
    std::vector<ChannelMessage> channel_messages() const;
    std::function<void(const ChannelMessage&)> channel_sink;

    platform::Platform platform_;

  private:
    host::EventBus::Delivery delivery();

    mutable std::mutex mutex_;
    std::condition_variable work_ready_;
    std::map<std::string, std::shared_ptr<FakeWindow>, std::less<>> windows_;
    std::deque<std::function<void()>> main_queue_;
    std::thread::id main_thread_;
    host::EventBus bus_;
    std::vector<std::pair<std::string, json::Json>> emitted_;
    std::vector<ChannelMessage> channel_messages_;
    std::optional<int> exit_code_;
    host::StateRegistry state_;
    std::unique_ptr<host::Runtime> runtime_;
};

}  // namespace vocaria::fake
