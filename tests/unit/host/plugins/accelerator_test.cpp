/*
 * Tests the shortcut text parser. parse_accelerator splits on '+', trims each part and folds
 * modifier spellings, in any letter case, into a bit mask. It maps the last part to a key code.
 * accelerator_text writes the canonical form back, and accelerator_key_codes lists the codes the
 * parser produces.
 */
#include "host/plugins/accelerator.h"

#include <gtest/gtest.h>

namespace vocaria::plugins {
namespace {

using platform::kModAlt;
using platform::kModControl;
using platform::kModShift;
using platform::kModSuper;

struct Good {
    const char* text;
    std::uint32_t modifiers;
    const char* code;
};

TEST(Accelerator, ParsesModifiersAndKeys) {
    // Covers aliases (CmdOrCtrl, Option, Meta, Return, Up) and punctuation typed as itself.
    // Letters and digits become KeyX and DigitN, and a repeated modifier only sets its bit again.
    const Good cases[] = {
        {"CommandOrControl+Shift+Space", kModControl | kModShift, "Space"},
        {"CmdOrCtrl+A", kModControl, "KeyA"},
        {"commandorcontrol+shift+space", kModControl | kModShift, "Space"},
        {"Ctrl+Alt+Delete", kModControl | kModAlt, "Delete"},
        {"Control+Option+z", kModControl | kModAlt, "KeyZ"},
        {"Super+KeyQ", kModSuper, "KeyQ"},
        {"Meta+Shift+1", kModSuper | kModShift, "Digit1"},
        {"Alt+Digit9", kModAlt, "Digit9"},
        {"F1", 0, "F1"},
        {"F24", 0, "F24"},
        {"Shift+F12", kModShift, "F12"},
        {"CommandOrControl+Up", kModControl, "ArrowUp"},
        {"Ctrl+ArrowLeft", kModControl, "ArrowLeft"},
        {"Ctrl+Semicolon", kModControl, "Semicolon"},
        {"Ctrl+;", kModControl, "Semicolon"},
        {"Ctrl+-", kModControl, "Minus"},
        {"Ctrl+/", kModControl, "Slash"},
        {"Ctrl+`", kModControl, "Backquote"},
        {"Ctrl+BracketLeft", kModControl, "BracketLeft"},
        {"Ctrl+\\", kModControl, "Backslash"},
        {"Ctrl+Quote", kModControl, "Quote"},
        {"Ctrl+Enter", kModControl, "Enter"},
        {"Ctrl+Return", kModControl, "Enter"},
        {"Shift+Tab", kModShift, "Tab"},
        {"Ctrl+Backspace", kModControl, "Backspace"},
        {"Ctrl+Numpad5", kModControl, "Numpad5"},
        {"Ctrl+PageDown", kModControl, "PageDown"},
        {" Ctrl + Shift + Space ", kModControl | kModShift, "Space"},
        {"Shift+Shift+A", kModShift, "KeyA"},
    };
    for (const auto& c : cases) {
        auto parsed = parse_accelerator(c.text);
        ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
        EXPECT_EQ(parsed->modifiers, c.modifiers) << c.text;
        EXPECT_EQ(parsed->code, c.code) << c.text;
    }
}

struct Bad {
    const char* text;
    const char* error;
};

TEST(Accelerator, RejectsWithClearText) {
    // Every error repeats the whole input in quotes, then says why. Only the last part may be the
    // key, so anything after a key is refused, and function keys run from F1 to F24.
    const Bad cases[] = {
        {"", "invalid shortcut \"\": the text is empty"},
        {"Ctrl+Shift", "invalid shortcut \"Ctrl+Shift\": no key besides the modifiers"},
        {"Ctrl+Foo", "invalid shortcut \"Ctrl+Foo\": unknown key \"Foo\""},
        {"Ctrl++", "invalid shortcut \"Ctrl++\": a part between '+' signs is empty"},
        {"Ctrl+A+B", "invalid shortcut \"Ctrl+A+B\": \"B\" follows the key; the key must come last"},
        {"A+Ctrl", "invalid shortcut \"A+Ctrl\": \"Ctrl\" follows the key; the key must come last"},
        {"F0", "invalid shortcut \"F0\": unknown key \"F0\""},
        {"F25", "invalid shortcut \"F25\": unknown key \"F25\""},
        {"fn", "invalid shortcut \"fn\": unknown key \"fn\""},
        {"Ctrl+Key", "invalid shortcut \"Ctrl+Key\": unknown key \"Key\""},
    };
    for (const auto& c : cases) {
        auto parsed = parse_accelerator(c.text);
        ASSERT_FALSE(parsed) << c.text;
        EXPECT_EQ(parsed.error(), c.error);
    }
}

TEST(Accelerator, CanonicalTextMakesSpellingsEqual) {
    auto a = parse_accelerator("CommandOrControl+Shift+Space");
    // The modifiers differ in order and spelling, yet the canonical text uses full names with
    // Control before Shift.
    auto b = parse_accelerator("shift+ctrl+space");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(accelerator_text(*a), "Control+Shift+Space");
    EXPECT_EQ(accelerator_text(*a), accelerator_text(*b));
}

TEST(Accelerator, EveryListedCodeIsWhatTheParserProduces) {
    const auto codes = accelerator_key_codes();
    // The expected count is the sum of group sizes, 26+10+10+24+42 = 112, so adding a key code to
    // the list must also change this line.
    EXPECT_EQ(codes.size(), 26u + 10u + 10u + 24u + 42u);
    for (const auto& code : codes) {
        // Round trip: each listed code typed after Ctrl must parse back to exactly itself, so the
        // list and the parser cannot drift apart.
        auto parsed = parse_accelerator("Ctrl+" + code);
        ASSERT_TRUE(parsed) << code;
        EXPECT_EQ(parsed->code, code);
    }
}

}  // namespace
}  // namespace vocaria::plugins
