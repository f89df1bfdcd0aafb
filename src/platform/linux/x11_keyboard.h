#pragma once
// Keyboard simulation on an X11 display through the XTEST and XKEYBOARD extensions.
//
// Characters are typed with the keys of the current keyboard map where it has them (the group the user
// has locked, with Shift or the level-3/level-5 shifts as that key's type needs). Characters the map
// lacks are typed on spare key codes (codes without symbols) that are given the character's keysym for
// the time of typing and restored once typing has been idle for a while.

#include <functional>
#include <memory>
#include <string>

#include "platform/keyboard.h"

namespace vocaria::linux_backend {

// A factory for Platform::new_keyboard. Every simulator it makes opens its own connection to the display
// (empty: the one $DISPLAY names); the simulators of one factory share the bookkeeping of spare key codes
// and never type at the same time, so two texts do not interleave.
std::function<std::unique_ptr<platform::KeyboardSimulator>()> x11_keyboard_factory(
    std::string display_name = {});

}  // namespace vocaria::linux_backend
