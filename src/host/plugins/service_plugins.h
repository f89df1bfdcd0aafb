#pragma once

#include "host/ipc.h"

namespace vocaria::plugins {

// Adds the plugins of the desktop services: global-shortcut, clipboard-manager, opener, autostart.
// Each uses the matching service of app.platform(); a missing service makes its commands fail with a
// clear text instead of crashing.
void register_service_plugins(host::IpcRouter& router);

}  // namespace vocaria::plugins
