/*
 * Maps requested logical window sizes and positions into the 16-bit range the window system holds,
 * and shows then focuses a window by label; non-finite inputs give nullopt throughout.
 */
#include "host/app.h"

#include <algorithm>
#include <cmath>

namespace vocaria::host {

std::optional<double> clamp_window_size(double size) {
    if (!std::isfinite(size)) return std::nullopt;
    return std::clamp(size, 1.0, kMaxWindowExtent);
}

std::optional<double> clamp_window_position(double position) {
    if (!std::isfinite(position)) return std::nullopt;
    return std::clamp(position, -kMaxWindowExtent, kMaxWindowExtent);
}

std::optional<int> window_size_pixels(double size) {
    auto clamped = clamp_window_size(size);
    if (!clamped) return std::nullopt;
    // Clamping before rounding keeps the cast in int range: a size of 0.4 becomes 1.0, then 1.
    return static_cast<int>(std::lround(*clamped));
}

std::optional<int> window_position_pixels(double position) {
    auto clamped = clamp_window_position(position);
    if (!clamped) return std::nullopt;
    return static_cast<int>(std::lround(*clamped));
}

void activate_window(App& app, std::string_view label) {
    auto window = app.window(label);
    if (!window) return;
    (void)window->show();
    (void)window->set_focus();
}

}  // namespace vocaria::host
