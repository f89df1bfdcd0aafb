#pragma once
// The handlers start-up registers: the close-request handler of every window and the set-up step.

#include "host/app.h"
#include "host/desktop.h"
#include "host/result.h"

namespace vocaria {

// Closing a window hides it: the close is cancelled, so the event loop never ends because of it.
void hide_on_close(host::Window& window, host::WindowEvent& event);

// Called once when the event loop is ready: tray menu, deep links, the overlay window, the stored token.
Result<void> setup_app(host::App& app);

}  // namespace vocaria
