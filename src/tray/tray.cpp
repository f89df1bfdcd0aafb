#include "tray/tray.h"

#include "config/windows.h"
#include "host/fatal.h"

namespace vocaria::tray {

Result<void> build_tray_menu(host::App& app) {
    std::vector<host::MenuItem> items = {
        {"show", "Open Vocaria", false},
        {"feedback", "Send Feedback", false},
        {"", "", true},
        {"quit", "Quit", false},
    };
    auto icon = app.tray_by_id("main");
    if (!icon) {
        // The configuration always declares the icon, so its absence is a broken build.
        host::fatal("tray not found");
    }
    VOCARIA_TRY(icon->set_menu(std::move(items)));
    app.on_menu_event([&app](std::string_view id) { handle_tray_menu(app, id); });
    icon->on_event([&app](const host::TrayEvent& event) { handle_tray_click(app, event); });
    return ok();
}

void handle_tray_click(host::App& app, const host::TrayEvent& event) {
    if (event.kind == host::TrayEvent::Kind::Click) host::activate_window(app, config::kMainWindow);
}

void handle_tray_menu(host::App& app, std::string_view id) {
    if (id == "show") {
        host::activate_window(app, config::kMainWindow);
    } else if (id == "feedback") {
        host::activate_window(app, config::kMainWindow);
        (void)app.emit("tray:feedback", json::Json());
    } else if (id == "quit") {
        app.exit(0);
    }
}

}  // namespace vocaria::tray
