#include "main/typing.h"

// Typing through the keyboard simulator lands separately; until then every call fails plainly, so a
// streamed dictation logs the failure instead of typing.

namespace vocaria {

Result<void> simulate_typing(platform::Platform&, std::string_view) {
    return make_error("typing is not available in this build");
}

Result<void> simulate_typing_delayed(platform::Platform&, std::string_view) {
    return make_error("typing is not available in this build");
}

}  // namespace vocaria
