// Placement and creation of the indicator window.

#include "main/overlay.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "config/log_targets.h"
#include "config/windows.h"
#include "host/log.h"
#include "main/app_state.h"

namespace vocaria {

namespace {

// The idle pill's size; the place is always computed for it, whatever the window's current size.
constexpr double kIdleWidth = 30;
constexpr double kIdleHeight = 7;
constexpr double kBottomGap = 72;
constexpr double kMargin = 2;
constexpr double kCentring = 0.5;
constexpr std::pair<double, double> kFallbackPlace{600, 700};

bool contains_origin(const host::Display& d) {
    const auto right = static_cast<std::int64_t>(d.x) + static_cast<std::int64_t>(d.width);
    const auto bottom = static_cast<std::int64_t>(d.y) + static_cast<std::int64_t>(d.height);
    return d.x <= 0 && d.y <= 0 && right > 0 && bottom > 0;
}

}  // namespace

std::optional<host::Display> overlay_placement_display(host::App& app) {
    // The primary display the platform names comes first: on X11 the display at (0, 0) is only the
    // top-left one, and a laptop screen that is primary often sits to the right of an external one.
    if (auto primary = app.primary_display()) return primary;
    auto listed = app.displays();
    std::vector<host::Display> displays;
    if (listed) displays = std::move(listed).value();
    for (const auto& d : displays)
        if (d.x == 0 && d.y == 0) return d;
    for (const auto& d : displays)
        if (contains_origin(d)) return d;
    if (!displays.empty()) return displays.front();
    return std::nullopt;
}

std::pair<double, double> fit_overlay_size(double width, double height,
                                           const std::optional<host::Display>& display) {
    double max_width = host::kMaxWindowExtent;
    double max_height = host::kMaxWindowExtent;
    if (display) {
        const double s =
            std::isfinite(display->scale_factor) && display->scale_factor > 0 ? display->scale_factor : 1;
        max_width = std::clamp(static_cast<double>(display->width) / s, 1.0, host::kMaxWindowExtent);
        max_height = std::clamp(static_cast<double>(display->height) / s, 1.0, host::kMaxWindowExtent);
    }
    // NaN never reaches here (the argument reader refuses it); an infinity ends at the limit.
    return {std::clamp(width, 1.0, max_width), std::clamp(height, 1.0, max_height)};
}

std::pair<double, double> compute_overlay_position(host::App& app) {
    const auto display = overlay_placement_display(app);
    if (!display) return kFallbackPlace;
    const double w = static_cast<double>(display->width);
    const double h = static_cast<double>(display->height);
    const double px = static_cast<double>(display->x);
    const double py = static_cast<double>(display->y);
    const double s = display->scale_factor;
    // Evaluated in this order so the results match the placement the page and tests expect to the bit.
    const double x = ((w / s) + (-kIdleWidth)) * kCentring + (px / s);
    const double y = (((h / s + py / s) + (-kBottomGap)) + (-kIdleHeight)) + (-kMargin);
    return {x, y};
}

void create_overlay_window(host::App& app) {
    const auto [x, y] = compute_overlay_position(app);
    if (auto state = app.state().try_get<AppState>()) state->overlay_bottom.set(y + kIdleHeight);

    host::WindowSettings settings;
    settings.label = std::string(config::kOverlayWindow);
    settings.url = "overlay.html";
    settings.title = "";
    settings.width = kIdleWidth;
    settings.height = kIdleHeight;
    settings.x = x;
    settings.y = y;
    settings.resizable = false;
    settings.decorations = false;
    settings.always_on_top = true;
    // Created and shown without activation: the dictated text goes to the application that has the focus.
    settings.focused = false;
    settings.skip_taskbar = true;
    settings.visible = false;

    auto created = app.create_window(settings);
    if (!created) {
        log::error(config::kLogShell, "Failed to create overlay: {}", created.error());
        return;
    }
    if (auto window = app.window(config::kOverlayWindow)) (void)window->show();
    log::info(config::kLogShell, "Overlay initialised at ({:.0f}, {:.0f})", x, y);
}

void reposition_overlay_task(host::App& app, double width, double height) {
    const auto [idle_x, idle_y] = compute_overlay_position(app);
    // A transcribing or message pill keeps the idle pill's bottom edge and centre: recording the edge for
    // its own height would leave the next idle pill (height - 7) pixels lower.
    const double bottom = idle_y + kIdleHeight;
    const double x = idle_x + (kIdleWidth - width) * kCentring;
    const double y = bottom - height;
    if (auto window = app.window(config::kOverlayWindow)) (void)window->set_position(x, y);
    if (auto state = app.state().try_get<AppState>()) state->overlay_bottom.set(bottom);
    log::info(config::kLogShell, "reposition_overlay: moved overlay to ({:.0f}, {:.0f})", x, y);
}

}  // namespace vocaria
