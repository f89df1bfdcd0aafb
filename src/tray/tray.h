#pragma once
// The tray icon's context menu and its handlers.

#include "host/app.h"

namespace vocaria::tray {

// Gives the tray icon "main" its menu and registers the click and menu handlers; called once by the
// set-up step. An error ends the set-up step.
Result<void> build_tray_menu(host::App& app);

}  // namespace vocaria::tray
