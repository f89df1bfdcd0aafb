#pragma once
// The key events a text becomes, independent of any keyboard layout or operating system.

#include <string_view>
#include <vector>

#include "host/result.h"
#include "platform/keyboard.h"

namespace vocaria {

// Every character becomes a Unicode keystroke (down, up) per UTF-16 code unit, so a character beyond
// U+FFFF gives two keystrokes. A line feed, a carriage return and the pair of both are one press of
// Enter, a tab one press of Tab, each without a character keystroke; every other control character is
// only a Unicode keystroke. A text with a NUL character, or one that is not UTF-8, gives no events but
// an error.
Result<std::vector<platform::KeyEvent>> plan_typing(std::string_view text);

}  // namespace vocaria
