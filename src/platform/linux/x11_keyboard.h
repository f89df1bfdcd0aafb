#pragma once
// Keyboard simulation on an X11 display through the XTEST and XKEYBOARD extensions.
//
// Characters are typed with the keys of the current keyboard map where it has them (the group the user
// has locked, with Shift or the level-3/level-5 shifts as that key's type needs). Characters the map
// lacks are typed on spare key codes (codes without symbols), lent to the character's keysym on one of
// their two levels. A receiving program translates a key code when it reads the event, so a lent slot
// keeps its keysym for at least 1.2 s after its last keystroke (platform/key_loans.h); the codes of the
// whole process form one pool, go back after 2 s without typing, at the end of the program and on
// SIGTERM or SIGINT, and are listed on the root window so that a later start restores what a killed
// process left. Typing goes in batches, each planned with the server grabbed after taking the events
// of map, layout and modifier changes, and waits while the user holds modifiers.

#include <functional>
#include <memory>
#include <string>

#include "platform/keyboard.h"

namespace vocaria::linux_backend {

// A factory for Platform::new_keyboard. Every simulator it makes opens its own connection to the display
// (empty: the one $DISPLAY names); the simulators of the process share the lent key codes of a display
// and never type at the same time, so two texts do not interleave.
std::function<std::unique_ptr<platform::KeyboardSimulator>()> x11_keyboard_factory(
    std::string display_name = {});

}  // namespace vocaria::linux_backend
