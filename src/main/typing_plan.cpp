#include "main/typing_plan.h"

#include <fmt/format.h>

#include <cstdint>
#include <optional>

namespace vocaria {

namespace {

using platform::KeyEvent;
using platform::KeyKind;

// Decodes one UTF-8 sequence at `pos`, advancing it; nothing for a malformed, overlong or surrogate
// sequence or one beyond U+10FFFF.
std::optional<char32_t> decode_utf8(std::string_view text, std::size_t& pos) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(pos);
    std::size_t length;
    char32_t value;
    char32_t minimum;
    if (lead < 0x80) {
        ++pos;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        return std::nullopt;
    }
    if (pos + length > text.size()) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        const std::uint8_t next = byte(pos + i);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        value = (value << 6) | (next & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    pos += length;
    return value;
}

void add_key(std::vector<KeyEvent>& events, KeyKind kind) {
    events.push_back(KeyEvent{.kind = kind, .down = true});
    events.push_back(KeyEvent{.kind = kind, .down = false});
}

void add_unit(std::vector<KeyEvent>& events, char16_t unit, char32_t character) {
    events.push_back(
        KeyEvent{.kind = KeyKind::Character, .down = true, .code_unit = unit, .character = character});
    events.push_back(
        KeyEvent{.kind = KeyKind::Character, .down = false, .code_unit = unit, .character = character});
}

}  // namespace

Result<std::vector<platform::KeyEvent>> plan_typing(std::string_view text) {
    // The text is checked whole first, so a fault anywhere means that nothing at all is typed.
    if (const auto nul = text.find('\0'); nul != std::string_view::npos)
        return make_error(fmt::format("Cannot type a text that contains a NUL character (at byte {})", nul));

    std::vector<KeyEvent> events;
    events.reserve(text.size() * 2);
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        const auto decoded = decode_utf8(text, pos);
        if (!decoded)
            return make_error(fmt::format("Cannot type a text that is not valid UTF-8 (at byte {})", start));
        const char32_t c = *decoded;
        // A line end and a tab are their keys alone: programs on X11 give the character's own keystroke
        // (keysym U+000A, U+0009) an effect of its own after the key's, so both together end a line twice
        // or insert two tabs. A carriage return is a line end too; before a line feed it is part of that
        // one line end.
        if (c == U'\r') {
            if (pos < text.size() && text[pos] == '\n') ++pos;
            add_key(events, KeyKind::Enter);
            continue;
        }
        if (c == U'\n') {
            add_key(events, KeyKind::Enter);
            continue;
        }
        if (c == U'\t') {
            add_key(events, KeyKind::Tab);
            continue;
        }
        if (c < 0x10000) {
            add_unit(events, static_cast<char16_t>(c), c);
        } else {
            const char32_t v = c - 0x10000;
            add_unit(events, static_cast<char16_t>(0xD800 + (v >> 10)), c);
            add_unit(events, static_cast<char16_t>(0xDC00 + (v & 0x3FF)), c);
        }
    }
    return events;
}

}  // namespace vocaria
