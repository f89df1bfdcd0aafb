#pragma once
// System-wide shortcuts on an X11 display: passive key grabs on the root window through GDK's X11
// connection, with the key events taken from GDK's event filter on the event-loop thread. Wayland
// sessions offer no such grab; there the factory answers null and the shortcut commands say so.

#include <memory>
#include <vector>

#include "platform/global_shortcuts.h"

namespace vocaria::linux_backend {

// Null when GDK's default display is not an X11 display. Call after gtk_init, on the event-loop thread.
std::shared_ptr<platform::GlobalShortcuts> make_x11_shortcuts();

// The X keysym of a web key code ("KeyA" -> XK_a); 0 when the code has none.
unsigned long keysym_for_code(const std::string& code);

}  // namespace vocaria::linux_backend
