#pragma once
// The tray icon's context menu and its handlers.

#include <string_view>

#include "host/app.h"

namespace vocaria::tray {

// Gives the tray icon "main" its menu and registers the click and menu handlers; called once by the
// set-up step. An error ends the set-up step; a missing tray icon "main" is fatal ("tray not found").
Result<void> build_tray_menu(host::App& app);

// The tray icon's event handler: every Click, whatever its button and state, brings the main window
// forward; other tray events do nothing.
void handle_tray_click(host::App& app, const host::TrayEvent& event);

// The application-wide menu handler, by the chosen item's id.
void handle_tray_menu(host::App& app, std::string_view id);

}  // namespace vocaria::tray
