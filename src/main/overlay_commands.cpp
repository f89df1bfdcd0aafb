// The overlay window's commands. Each answers null once its arguments are read; window requests are
// fire-and-forget.

#include "config/log_targets.h"
#include "config/permissions.h"
#include "config/windows.h"
#include "host/log.h"
#include "main/command_bodies.h"
#include "main/overlay.h"
#include "platform/opener.h"
#include "platform/platform.h"

namespace vocaria::commands {

namespace {
std::shared_ptr<AppState> app_state(host::App& app) {
    return app.state().try_get<AppState>();
}
}  // namespace

Result<std::string> reposition_overlay(CommandContext& c) {
    OverlaySize size;
    if (auto state = app_state(c.app)) size = state->overlay_size.get();
    host::App& app = c.app;
    app.run_on_main_thread([&app, size] { reposition_overlay_task(app, size.width, size.height); });
    return answer_null();
}

Result<std::string> resize_overlay(CommandContext& c, const ResizeOverlayArgs& a) {
    // The size stored, set and centred is the one the window can have: within the monitor it is on (the
    // one it is placed on while the window system names none). The argument reader has refused
    // non-finite numbers already.
    const double asked_width = a.width;
    const double asked_height = a.height;
    auto window = c.app.window(config::kOverlayWindow);
    std::optional<host::Display> display;
    if (window) {
        if (auto current = window->current_display(); current && current.value()) display = *current.value();
    }
    const bool on_known_display = display.has_value();
    if (!display) display = overlay_placement_display(c.app);
    const auto [width, height] = fit_overlay_size(asked_width, asked_height, display);
    double bottom = 0;
    if (auto state = app_state(c.app)) {
        state->overlay_size.set(OverlaySize{width, height});
        bottom = state->overlay_bottom.get();
    }
    if (!window) return answer_null();
    (void)window->set_size(width, height);
    if (bottom > 0 && on_known_display) {
        // Keep the bottom edge where it is and centre the pill on the display the window is on now.
        const host::Display& d = *display;
        const double s = d.scale_factor;
        const double x = ((static_cast<double>(d.width) / s) - width) * 0.5 + (static_cast<double>(d.x) / s);
        (void)window->set_position(x, bottom - height);
    }
    return answer_null();
}

Result<std::string> show_overlay(CommandContext& c) {
    if (auto window = c.app.window(config::kOverlayWindow)) (void)window->show();
    return answer_null();
}

Result<std::string> set_overlay_clickthrough(CommandContext& c, const SetOverlayClickthroughArgs& a) {
    const bool enabled = a.enabled;
    log::info(config::kLogShell, "set_overlay_clickthrough: enabled={}", enabled);
    auto window = c.app.window(config::kOverlayWindow);
    if (!window) {
        log::warn(config::kLogShell, "set_overlay_clickthrough: overlay window not found");
        return answer_null();
    }
    if (auto done = window->set_ignore_cursor_events(enabled); done) {
        log::info(config::kLogShell, "set_overlay_clickthrough: success");
    } else {
        log::error(config::kLogShell, "set_overlay_clickthrough: failed: {}", done.error());
    }
    return answer_null();
}

Result<std::string> open_overlay_url(CommandContext& c, const OpenOverlayUrlArgs& a) {
    const std::string& url = a.url;
    log::info(config::kLogShell, "open_overlay_url: {}", url);
    // The opener's own URL scope applies here too, so this command cannot open local files or other schemes
    // that the pages' opener calls are refused.
    Result<void> opened = config::check_opener_url(url);
    if (opened) {
        auto* opener = c.app.platform().opener.get();
        opened = opener ? opener->open_url(url) : Result<void>(make_error("no URL opener is available"));
    }
    if (!opened) log::error(config::kLogShell, "open_overlay_url: failed: {}", opened.error());
    return answer_null();
}

}  // namespace vocaria::commands
