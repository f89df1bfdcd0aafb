#include "host/plugins/accelerator.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>

#include "host/text.h"

namespace vocaria::plugins {

namespace {

using platform::Accelerator;

// Key and modifier names are ASCII: a locale's own case rules (Turkish dotted and dotless i) must not
// turn "ctrl+i" into a key that does not exist.
using text::is_ascii_alpha;
using text::is_ascii_digit;
using text::is_ascii_space;

std::string lower(std::string_view s) {
    return text::ascii_lower(s);
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_ascii_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_ascii_space(s.back())) s.remove_suffix(1);
    return s;
}

std::optional<std::uint32_t> modifier(std::string_view token) {
    const std::string t = lower(token);
    if (t == "commandorcontrol" || t == "cmdorctrl" || t == "commandorctrl" || t == "cmdorcontrol" ||
        t == "control" || t == "ctrl")
        return platform::kModControl;
    if (t == "shift") return platform::kModShift;
    if (t == "alt" || t == "option") return platform::kModAlt;
    if (t == "super" || t == "meta" || t == "command" || t == "cmd") return platform::kModSuper;
    return std::nullopt;
}

struct Named {
    std::string_view name;  // lower case
    std::string_view code;
};

constexpr std::array kNamedKeys = {
    Named{"space", "Space"},
    Named{"enter", "Enter"},
    Named{"return", "Enter"},
    Named{"tab", "Tab"},
    Named{"backspace", "Backspace"},
    Named{"delete", "Delete"},
    Named{"del", "Delete"},
    Named{"escape", "Escape"},
    Named{"esc", "Escape"},
    Named{"insert", "Insert"},
    Named{"home", "Home"},
    Named{"end", "End"},
    Named{"pageup", "PageUp"},
    Named{"pagedown", "PageDown"},
    Named{"up", "ArrowUp"},
    Named{"arrowup", "ArrowUp"},
    Named{"down", "ArrowDown"},
    Named{"arrowdown", "ArrowDown"},
    Named{"left", "ArrowLeft"},
    Named{"arrowleft", "ArrowLeft"},
    Named{"right", "ArrowRight"},
    Named{"arrowright", "ArrowRight"},
    Named{"printscreen", "PrintScreen"},
    Named{"scrolllock", "ScrollLock"},
    Named{"pause", "Pause"},
    Named{"semicolon", "Semicolon"},
    Named{";", "Semicolon"},
    Named{"equal", "Equal"},
    Named{"=", "Equal"},
    Named{"comma", "Comma"},
    Named{",", "Comma"},
    Named{"minus", "Minus"},
    Named{"-", "Minus"},
    Named{"period", "Period"},
    Named{".", "Period"},
    Named{"slash", "Slash"},
    Named{"/", "Slash"},
    Named{"backquote", "Backquote"},
    Named{"`", "Backquote"},
    Named{"bracketleft", "BracketLeft"},
    Named{"[", "BracketLeft"},
    Named{"backslash", "Backslash"},
    Named{"\\", "Backslash"},
    Named{"bracketright", "BracketRight"},
    Named{"]", "BracketRight"},
    Named{"quote", "Quote"},
    Named{"'", "Quote"},
    Named{"numpadadd", "NumpadAdd"},
    Named{"numpadsubtract", "NumpadSubtract"},
    Named{"numpadmultiply", "NumpadMultiply"},
    Named{"numpaddivide", "NumpadDivide"},
    Named{"numpaddecimal", "NumpadDecimal"},
    Named{"numpadenter", "NumpadEnter"},
    Named{"mediaplaypause", "MediaPlayPause"},
    Named{"mediastop", "MediaStop"},
    Named{"mediatracknext", "MediaTrackNext"},
    Named{"mediatrackprevious", "MediaTrackPrevious"},
    Named{"audiovolumeup", "AudioVolumeUp"},
    Named{"audiovolumedown", "AudioVolumeDown"},
    Named{"audiovolumemute", "AudioVolumeMute"},
};

bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return is_ascii_digit(c); });
}

std::optional<std::string> key_code(std::string_view token) {
    const std::string t = lower(token);
    if (t.size() == 1 && is_ascii_alpha(t[0])) return "Key" + std::string(1, text::ascii_upper(t[0]));
    if (t.size() == 1 && is_ascii_digit(t[0])) return "Digit" + t;
    if (t.size() == 4 && t.starts_with("key") && is_ascii_alpha(t[3]))
        return "Key" + std::string(1, text::ascii_upper(t[3]));
    if (t.size() == 6 && t.starts_with("digit") && is_ascii_digit(t[5])) return "Digit" + t.substr(5);
    for (std::string_view prefix : {"numpad", "num"}) {
        if (t.size() == prefix.size() + 1 && t.starts_with(prefix) && is_ascii_digit(t.back()))
            return "Numpad" + t.substr(prefix.size());
    }
    if (t.size() >= 2 && t[0] == 'f' && all_digits(std::string_view(t).substr(1)) && t[1] != '0' &&
        t.size() <= 3) {
        const int n = text::read_number<int>(std::string_view(t).substr(1)).value_or(0);
        if (n >= 1 && n <= 24) return "F" + std::to_string(n);
    }
    for (const auto& named : kNamedKeys)
        if (named.name == t) return std::string(named.code);
    return std::nullopt;
}

}  // namespace

Result<Accelerator> parse_accelerator(std::string_view text) {
    auto fail = [&](std::string_view why) {
        return make_error(fmt::format("invalid shortcut \"{}\": {}", text, why));
    };
    if (trim(text).empty()) return fail("the text is empty");

    Accelerator result;
    bool have_key = false;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t plus = text.find('+', start);
        const std::string_view raw =
            text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
        const std::string_view token = trim(raw);
        if (token.empty()) return fail("a part between '+' signs is empty");
        if (have_key) return fail(fmt::format("\"{}\" follows the key; the key must come last", token));
        if (auto m = modifier(token)) {
            result.modifiers |= *m;
        } else if (auto code = key_code(token)) {
            result.code = std::move(*code);
            have_key = true;
        } else {
            return fail(fmt::format("unknown key \"{}\"", token));
        }
        if (plus == std::string_view::npos) break;
        start = plus + 1;
    }
    if (!have_key) return fail("no key besides the modifiers");
    return result;
}

std::vector<std::string> accelerator_key_codes() {
    std::vector<std::string> codes;
    for (char c = 'A'; c <= 'Z'; ++c) codes.push_back(std::string("Key") + c);
    for (char c = '0'; c <= '9'; ++c) codes.push_back(std::string("Digit") + c);
    for (char c = '0'; c <= '9'; ++c) codes.push_back(std::string("Numpad") + c);
    for (int n = 1; n <= 24; ++n) codes.push_back("F" + std::to_string(n));
    for (const auto& named : kNamedKeys)
        if (std::find(codes.begin(), codes.end(), named.code) == codes.end()) codes.emplace_back(named.code);
    return codes;
}

std::string accelerator_text(const Accelerator& a) {
    std::string out;
    auto add = [&](std::string_view part) {
        if (!out.empty()) out += '+';
        out += part;
    };
    if (a.modifiers & platform::kModSuper) add("Super");
    if (a.modifiers & platform::kModControl) add("Control");
    if (a.modifiers & platform::kModAlt) add("Alt");
    if (a.modifiers & platform::kModShift) add("Shift");
    add(a.code);
    return out;
}

}  // namespace vocaria::plugins
