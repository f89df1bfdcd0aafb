#pragma once
// Text typing into the focused application through a keyboard simulator.

#include <string_view>

#include "host/result.h"

namespace vocaria::platform {
struct Platform;
}

namespace vocaria {

// Types the text with a fresh simulator; a text with a NUL fails before any keystroke.
Result<void> simulate_typing(platform::Platform& platform, std::string_view text);

// The same after a pause of 5 ms (streamed tokens).
Result<void> simulate_typing_delayed(platform::Platform& platform, std::string_view text);

}  // namespace vocaria
