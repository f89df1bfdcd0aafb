// The commands whose bodies are short. None of them logs.

#include <cstdio>
#include <cstdlib>

#include "config/windows.h"
#include "host/fatal.h"
#include "main/command_bodies.h"
#include "platform/platform.h"
#include "platform/process.h"

namespace vocaria::commands {

Result<std::string> get_platform(CommandContext&) {
#if defined(_WIN32)
    return answer_text("windows");
#elif defined(__APPLE__)
    return answer_text("macos");
#else
    return answer_text("linux");
#endif
}

Result<std::string> is_recording(CommandContext& c) {
    return answer_bool(c.state->recording_flag.get());
}

Result<std::string> no_work(CommandContext&) {
    return answer_null();
}

Result<std::string> get_fn_usage_type(CommandContext&) {
    return std::string("-1");
}

Result<std::string> check_accessibility_permission(CommandContext&) {
    return answer_bool(true);
}

Result<std::string> show_main_window(CommandContext& c) {
    host::activate_window(c.app, config::kMainWindow);
    return answer_null();
}

Result<std::string> get_indicator_theme(CommandContext& c) {
    return answer_text(c.state->indicator_theme.get());
}

Result<std::string> set_indicator_theme(CommandContext& c, const SetIndicatorThemeArgs& a) {
    const std::string& theme = a.theme;
    c.state->indicator_theme.set(theme);
    (void)c.app.emit("overlay:theme", json::Json(theme));
    return answer_null();
}

Result<std::string> restart_app(CommandContext& c) {
    auto& process = *c.app.platform().process;
    auto exe = process.current_exe();
    if (!exe) host::fatal("failed to get current exe path");
    if (!process.spawn_detached(exe.value(), {})) host::fatal("failed to restart app");
    c.app.exit(0);
    return answer_null();
}

}  // namespace vocaria::commands
