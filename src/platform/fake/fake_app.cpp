#include "platform/fake/fake_app.h"

#include <fmt/format.h>

#include <chrono>

namespace vocaria::fake {

FakeWindow::FakeWindow(host::WindowSettings settings)
    : settings_(std::move(settings)),
      visible_(settings_.visible),
      x_(settings_.x.value_or(0)),
      y_(settings_.y.value_or(0)),
      width_(settings_.width),
      height_(settings_.height) {}

Result<void> FakeWindow::record(std::string request) {
    if (request_failure) return make_error(*request_failure);
    if (keep_requests) requests_.push_back(std::move(request));
    return ok();
}

Result<void> FakeWindow::show() {
    std::lock_guard lock(mutex_);
    auto r = record("show");
    if (r) visible_ = true;
    return r;
}

Result<void> FakeWindow::hide() {
    std::lock_guard lock(mutex_);
    auto r = record("hide");
    if (r) visible_ = false;
    return r;
}

Result<void> FakeWindow::set_focus() {
    std::lock_guard lock(mutex_);
    auto r = record("focus");
    if (r) focused_ = true;
    return r;
}

Result<void> FakeWindow::set_size(double width, double height) {
    std::lock_guard lock(mutex_);
    auto r = record(fmt::format("size {}x{}", width, height));
    if (r) width_ = width, height_ = height;
    return r;
}

Result<void> FakeWindow::set_position(double x, double y) {
    std::lock_guard lock(mutex_);
    auto r = record(fmt::format("move {},{}", x, y));
    if (r) x_ = x, y_ = y;
    return r;
}

Result<std::optional<host::Display>> FakeWindow::current_display() {
    std::lock_guard lock(mutex_);
    if (request_failure) return make_error(*request_failure);
    return display;
}

Result<void> FakeWindow::set_ignore_cursor_events(bool ignore) {
    std::lock_guard lock(mutex_);
    auto r = record(ignore ? "ignore-cursor on" : "ignore-cursor off");
    if (r) ignores_cursor_ = ignore;
    return r;
}

FakeWindow::Snapshot FakeWindow::snapshot() const {
    std::lock_guard lock(mutex_);
    return {visible_, focused_, ignores_cursor_, x_, y_, width_, height_};
}

std::vector<std::string> FakeWindow::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

Result<void> FakeTray::set_menu(std::vector<host::MenuItem> items) {
    if (menu_failure) return make_error(*menu_failure);
    menu = std::move(items);
    return ok();
}

void FakeTray::on_event(std::function<void(const host::TrayEvent&)> h) {
    handler = std::move(h);
}

std::shared_ptr<host::TrayIcon> FakeApp::tray_by_id(std::string_view id) {
    if (tray && tray->id() == id) return tray;
    return nullptr;
}

void FakeApp::on_menu_event(std::function<void(std::string_view id)> handler) {
    menu_handler = std::move(handler);
}

void FakeApp::on_page_process_ended(std::function<void(std::string_view window_label)> handler) {
    page_process_ended = std::move(handler);
}

FakeApp::FakeApp() : main_thread_(std::this_thread::get_id()), runtime_(std::make_unique<host::Runtime>(2)) {}

FakeApp::~FakeApp() {
    runtime_->wait_idle();
    runtime_.reset();
}

std::shared_ptr<host::Window> FakeApp::window(std::string_view label) {
    return fake_window(label);
}

std::shared_ptr<FakeWindow> FakeApp::fake_window(std::string_view label) {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second;
}

void FakeApp::add_window(host::WindowSettings settings) {
    std::lock_guard lock(mutex_);
    auto label = settings.label;
    auto w = std::make_shared<FakeWindow>(std::move(settings));
    w->keep_requests = keep_history;
    windows_[label] = std::move(w);
}

Result<std::shared_ptr<host::Window>> FakeApp::create_window(const host::WindowSettings& settings) {
    if (create_failure) return make_error(*create_failure);
    std::lock_guard lock(mutex_);
    if (windows_.count(settings.label))
        return make_error(fmt::format("a window with label `{}` already exists", settings.label));
    auto w = std::make_shared<FakeWindow>(settings);
    w->keep_requests = keep_history;
    windows_[settings.label] = w;
    return std::shared_ptr<host::Window>(w);
}

Result<std::vector<host::Display>> FakeApp::displays() {
    if (displays_failure) return make_error(*displays_failure);
    return display_list;
}

std::optional<host::Display> FakeApp::primary_display() {
    return primary;
}

Result<void> FakeApp::emit(std::string_view event, const json::Json& payload) {
    bus_.emit(event, host::EventPayload(payload), std::nullopt, delivery());
    return ok();
}

Result<void> FakeApp::emit_read(std::string_view event, const json::Value& payload,
                                std::optional<std::string_view> window_label) {
    if (window_label) return emit_to(*window_label, event, payload.to_json());
    // As a page's event reaches the desktop host: the payload becomes an nlohmann value only where one
    // is kept or listened for, so a driver that only writes events out pays for their text alone.
    bus_.emit(event, host::EventPayload(payload), std::nullopt, delivery());
    return ok();
}

host::EventBus::Delivery FakeApp::delivery() {
    // What stands in for the pages: the history and the sink.
    return
        [this](std::optional<std::string_view>, std::string_view event, const host::EventPayload& payload) {
            if (keep_history) {
                std::lock_guard lock(mutex_);
                emitted_.emplace_back(std::string(event), payload.value());
            }
            if (event_sink) event_sink(event, payload.text());
        };
}

std::uint64_t FakeApp::listen(std::string_view event, host::EventHandler handler) {
    return bus_.listen(event, std::move(handler));
}

void FakeApp::unlisten(std::uint64_t id) {
    bus_.unlisten(id);
}

Result<void> FakeApp::send_channel_message(std::string_view window_label, std::uint64_t channel_id,
                                           const json::Json& message) {
    ChannelMessage m{std::string(window_label), channel_id, message};
    {
        std::lock_guard lock(mutex_);
        if (keep_history) channel_messages_.push_back(m);
    }
    if (channel_sink) channel_sink(m);
    return ok();
}

std::vector<FakeApp::ChannelMessage> FakeApp::channel_messages() const {
    std::lock_guard lock(mutex_);
    return channel_messages_;
}

void FakeApp::run_on_main_thread(std::function<void()> work) {
    if (on_main_thread()) {
        work();
        return;
    }
    {
        std::lock_guard lock(mutex_);
        main_queue_.push_back(std::move(work));
    }
    work_ready_.notify_all();
}

bool FakeApp::on_main_thread() const {
    std::lock_guard lock(mutex_);
    return std::this_thread::get_id() == main_thread_;
}

std::size_t FakeApp::run_pending(int timeout_ms) {
    std::deque<std::function<void()>> work;
    {
        std::unique_lock lock(mutex_);
        main_thread_ = std::this_thread::get_id();
        if (main_queue_.empty() && timeout_ms > 0)
            work_ready_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                 [&] { return !main_queue_.empty(); });
        work.swap(main_queue_);
    }
    for (auto& item : work) item();
    return work.size();
}

void FakeApp::exit(int code) {
    {
        std::lock_guard lock(mutex_);
        exit_code_ = code;
    }
    work_ready_.notify_all();
}

std::optional<int> FakeApp::exit_code() const {
    std::lock_guard lock(mutex_);
    return exit_code_;
}

std::vector<std::pair<std::string, json::Json>> FakeApp::emitted() const {
    std::lock_guard lock(mutex_);
    return emitted_;
}

}  // namespace vocaria::fake
