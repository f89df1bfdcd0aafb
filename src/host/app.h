#pragma once
// The application handle: what the program's own code may ask of the webview application framework.
// The desktop host (GTK/WebKit), the headless host of vocaria-ipc and the unit tests' fake all implement
// it, so the application's own code (src/main, src/audio, src/transcribe, src/tray) never sees a toolkit.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/json.h"
#include "host/result.h"
#include "host/runtime.h"
#include "host/state_registry.h"

namespace vocaria::platform {
struct Platform;
}

namespace vocaria::host {

using json::Json;

// A display as the framework reports it: physical pixels and the scale factor (physical per logical).
struct Display {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double scale_factor = 1.0;
    std::string name;
};

// Settings of a window created at run time (sizes and positions in logical pixels).
struct WindowSettings {
    std::string label;
    std::string url;  // a path of the embedded asset table, "overlay.html"
    std::string title;
    double width = 800;
    double height = 600;
    std::optional<double> x;
    std::optional<double> y;
    bool center = false;
    bool resizable = true;
    bool decorations = true;
    bool always_on_top = false;
    bool focused = true;
    bool skip_taskbar = false;
    bool visible = true;
};

class Window {
  public:
    virtual ~Window() = default;
    virtual std::string label() const = 0;
    virtual Result<void> show() = 0;
    virtual Result<void> hide() = 0;
    virtual Result<void> set_focus() = 0;
    virtual Result<void> set_size(double width, double height) = 0;  // inner size, logical
    virtual Result<void> set_position(double x, double y) = 0;       // top-left corner, logical
    virtual Result<std::optional<Display>> current_display() = 0;
    virtual Result<void> set_ignore_cursor_events(bool ignore) = 0;
};

using EventHandler = std::function<void(const Json& payload)>;

struct MenuItem {
    std::string id;  // empty for a separator
    std::string text;
    bool separator = false;
};

enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Down, Up };

struct TrayEvent {
    enum class Kind { Click, DoubleClick, Enter, Move, Leave } kind = Kind::Click;
    MouseButton button = MouseButton::Left;
    ButtonState state = ButtonState::Up;
};

class TrayIcon {
  public:
    virtual ~TrayIcon() = default;
    virtual std::string id() const = 0;
    virtual Result<void> set_menu(std::vector<MenuItem> items) = 0;
    virtual void on_event(std::function<void(const TrayEvent&)> handler) = 0;
};

class App {
  public:
    virtual ~App() = default;

    // Windows by label; null when there is none.
    virtual std::shared_ptr<Window> window(std::string_view label) = 0;
    virtual Result<std::shared_ptr<Window>> create_window(const WindowSettings& settings) = 0;

    // The tray icon declared in the configuration (id "main"); null when there is none.
    virtual std::shared_ptr<TrayIcon> tray_by_id(std::string_view id) = 0;
    // The application-wide handler of menu choices; receives the chosen item's id.
    virtual void on_menu_event(std::function<void(std::string_view id)> handler) = 0;

    // The handler of a window whose page process ended (a crash, the out-of-memory killer): it runs on
    // the event-loop thread, before the host loads the page again. A host without page processes never
    // calls it.
    virtual void on_page_process_ended(std::function<void(std::string_view window_label)> /*handler*/) {}

    virtual Result<std::vector<Display>> displays() = 0;
    // The display the platform names primary (RandR's primary output on X11); nullopt when it names none.
    virtual std::optional<Display> primary_display() = 0;

    // An application event to every page (and to native listeners), in emission order.
    virtual Result<void> emit(std::string_view event, const Json& payload) = 0;
    // Native listener of application events; answers an id for unlisten.
    virtual std::uint64_t listen(std::string_view event, EventHandler handler) = 0;
    virtual void unlisten(std::uint64_t id) = 0;

    // Listeners registered by a page (plugin:event|listen): the host delivers each matching event to the
    // page that registered it, in emission order. Answers the listener's id.
    virtual Result<std::uint64_t> listen_page(std::string_view /*window_label*/, std::string_view /*event*/) {
        return make_error("this host has no pages");
    }
    virtual void unlisten_page(std::string_view /*window_label*/, std::uint64_t /*id*/) {}
    // An application event to the pages of one window only (native listeners receive it as well).
    virtual Result<void> emit_to(std::string_view /*window_label*/, std::string_view event,
                                 const Json& payload) {
        return emit(event, payload);
    }
    // An event a page emitted, its payload as the reader left it, to one window's pages or (no label)
    // to all. A host that writes the pages' text straight from the payload and converts it to an
    // nlohmann value only for native listeners of the event keeps the cost of a large payload near its
    // text; this default converts it for everyone.
    virtual Result<void> emit_read(std::string_view event, const json::Value& payload,
                                   std::optional<std::string_view> window_label) {
        return window_label ? emit_to(*window_label, event, payload.to_json())
                            : emit(event, payload.to_json());
    }

    // A message to an ordered channel that a page passed as a command argument ("__CHANNEL__:<id>").
    virtual Result<void> send_channel_message(std::string_view window_label, std::uint64_t channel_id,
                                              const Json& message) = 0;

    // Runs the work on the event-loop thread: at once when called there, otherwise queued.
    virtual void run_on_main_thread(std::function<void()> work) = 0;
    virtual bool on_main_thread() const = 0;

    // Ends the event loop after the work in hand; the process exits with the code.
    virtual void exit(int code) = 0;

    virtual StateRegistry& state() = 0;
    virtual Runtime& runtime() = 0;
    virtual platform::Platform& platform() = 0;
};

// What a window system takes: X11 carries window sizes and positions as 16-bit numbers, so a larger one
// would wrap around. Sizes are 1 to 32,767 pixels, positions within plus or minus 32,767.
inline constexpr double kMaxWindowExtent = 32767;

// A finite size clamped into 1..32767 (not rounded); nullopt for NaN and infinities.
std::optional<double> clamp_window_size(double size);
// A finite position clamped into -32767..32767 (not rounded); nullopt for NaN and infinities.
std::optional<double> clamp_window_position(double position);
// The same, rounded to the nearest whole pixel (halves away from zero), ready for the window system.
std::optional<int> window_size_pixels(double size);
std::optional<int> window_position_pixels(double position);

// Window activation: show, then focus; failures are ignored and a missing window is no error.
void activate_window(App& app, std::string_view label);

}  // namespace vocaria::host
