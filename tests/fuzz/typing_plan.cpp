// The typing plan: the key events a text from the page or the service becomes.
// Oracle: the events built here from a plain UTF-8 decoder; a text with NUL or that is not UTF-8 gives
// no events but an error.

#include "main/typing_plan.h"
#include "fuzz_support.h"

using namespace vocaria;
using platform::KeyEvent;
using platform::KeyKind;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);
    auto plan = plan_typing(text);
    const auto decoded = fuzz::decode_utf8(text);
    if (!decoded || text.find('\0') != std::string_view::npos) {
        FUZZ_CHECK(!plan.ok());
        FUZZ_CHECK(plan.error().starts_with("Cannot type a text that "));
        return 0;
    }
    FUZZ_CHECK(plan.ok());
    std::vector<KeyEvent> expected;
    const auto press = [&](KeyKind kind, char16_t unit, char32_t c) {
        expected.push_back({kind, true, unit, c});
        expected.push_back({kind, false, unit, c});
    };
    const auto& chars = *decoded;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const char32_t c = chars[i];
        if (c == U'\r' || c == U'\n') {
            if (c == U'\r' && i + 1 < chars.size() && chars[i + 1] == U'\n') ++i;
            press(KeyKind::Enter, 0, 0);
        } else if (c == U'\t') {
            press(KeyKind::Tab, 0, 0);
        } else if (c < 0x10000) {
            press(KeyKind::Character, static_cast<char16_t>(c), c);
        } else {
            press(KeyKind::Character, static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)), c);
            press(KeyKind::Character, static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)), c);
        }
    }
    FUZZ_CHECK(plan.value() == expected);
    return 0;
}
