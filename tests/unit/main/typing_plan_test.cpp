/*
 * Checks `plan_typing`, which turns UTF-8 text into press and release events: each code point is
 * typed as its UTF-16 code units, line ends become Enter, and tab becomes Tab. Text with a NUL or
 * invalid UTF-8 is rejected whole, with the byte offset of the problem. The helpers build the
 * expected events from the UTF-16 encoding directly, rather than through the code under test.
 */
#include "main/typing_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vocaria {
namespace {

using platform::KeyEvent;
using platform::KeyKind;
using Events = std::vector<KeyEvent>;

// One Unicode keystroke for each code unit of `c`.
Events chr(char32_t c) {
    std::vector<char16_t> units;
    // Code points up to U+FFFF are one unit; others are split into a surrogate pair. For U+1F600:
    // 0x1F600 - 0x10000 = 0xF600, and 0xF600 >> 10 = 0x3D gives 0xD83D, while 0xF600 & 0x3FF =
    // 0x200 gives 0xDE00.
    if (c < 0x10000) {
        units = {static_cast<char16_t>(c)};
    } else {
        units = {static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)),
                 static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF))};
    }
    Events events;
    for (char16_t u : units) {
        // Every event carries both the code unit and the whole code point; `true` then `false` is
        // the press then the release.
        events.push_back({KeyKind::Character, true, u, c});
        events.push_back({KeyKind::Character, false, u, c});
    }
    return events;
}
// A non-character key pressed and released, with unit and code point both 0.
Events key(KeyKind kind) {
    return {{kind, true, 0, 0}, {kind, false, 0, 0}};
}
// Joins the parts in order, so a case reads like the text it stands for.
Events cat(std::initializer_list<Events> parts) {
    Events all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// `name` becomes the test's name through the instantiation's name generator.
struct PlanCase {
    const char* name;
    std::string text;
    Events expected;
};

class TypingPlan : public ::testing::TestWithParam<PlanCase> {};

// The whole event list is compared, so order, count and the press/release pairing all matter.
TEST_P(TypingPlan, GivesTheKeystrokesOfEachCharacterInOrder) {
    auto plan = plan_typing(GetParam().text);
    ASSERT_TRUE(plan.ok()) << plan.error();
    EXPECT_EQ(*plan, GetParam().expected);
}

// Line ends collapse pairwise. In "a\r\nb\n\r\n\r\rc", the `\r\n` after a gives one Enter, and
// after b the sequence `\n`, `\r\n`, `\r`, `\r` gives four. Other control characters such as ESC
// and DEL are typed as plain characters.
INSTANTIATE_TEST_SUITE_P(
    Texts, TypingPlan,
    ::testing::Values(
        PlanCase{"Empty", "", {}}, PlanCase{"Ascii", "Hi!", cat({chr('H'), chr('i'), chr('!')})},
        PlanCase{"Accents", "ä é ß", cat({chr(U'ä'), chr(' '), chr(U'é'), chr(' '), chr(U'ß')})},
        PlanCase{"Cjk", "日本", cat({chr(U'日'), chr(U'本')})},
        // Beyond U+FFFF: two code units, D83D then DE00, each pressed and released.
        PlanCase{"Emoji", "a😀b",
                 cat({chr('a'),
                      {{KeyKind::Character, true, 0xD83D, U'😀'},
                       {KeyKind::Character, false, 0xD83D, U'😀'},
                       {KeyKind::Character, true, 0xDE00, U'😀'},
                       {KeyKind::Character, false, 0xDE00, U'😀'}},
                      chr('b')})},
        PlanCase{"LineFeedIsTheEnterKeyAlone", "a\nb", cat({chr('a'), key(KeyKind::Enter), chr('b')})},
        PlanCase{"TabIsTheTabKeyAlone", "\tx", cat({key(KeyKind::Tab), chr('x')})},
        PlanCase{"CarriageReturnIsOneLineEnd", "a\rb", cat({chr('a'), key(KeyKind::Enter), chr('b')})},
        PlanCase{"CarriageReturnAndLineFeedAreOneLineEnd", "a\r\nb\n\r\n\r\rc",
                 cat({chr('a'), key(KeyKind::Enter), chr('b'), key(KeyKind::Enter), key(KeyKind::Enter),
                      key(KeyKind::Enter), key(KeyKind::Enter), chr('c')})},
        PlanCase{"OtherControlCharactersAreOnlyCharacters", "\x1b\x7f", cat({chr(0x1B), chr(0x7F)})},
        PlanCase{"Mixed", "ß€😀ж\tx",
                 cat({chr(U'ß'), chr(U'€'), chr(U'😀'), chr(U'ж'), key(KeyKind::Tab), chr('x')})},
        PlanCase{"HighestCodePoint", "\U0010FFFF", chr(0x10FFFF)}),
    [](const auto& info) { return std::string(info.param.name); });

// `error` is the exact text expected from `plan.error()`.
struct RejectCase {
    const char* name;
    std::string text;
    const char* error;
};

class TypingPlanRejects : public ::testing::TestWithParam<RejectCase> {};

// The reported offset is where the offending sequence starts: a truncated sequence at bytes 1 and
// 2 reports byte 1.
TEST_P(TypingPlanRejects, TheWholeTextWithoutAnyEvent) {
    auto plan = plan_typing(GetParam().text);
    ASSERT_FALSE(plan.ok());
    EXPECT_EQ(plan.error(), GetParam().error);
}

// Overlong forms, encoded surrogates and code points past U+10FFFF are all rejected at the first
// byte of the sequence.
INSTANTIATE_TEST_SUITE_P(
    Texts, TypingPlanRejects,
    ::testing::Values(
        RejectCase{"NulAtStart", std::string("\0abc", 4),
                   "Cannot type a text that contains a NUL character (at byte 0)"},
        RejectCase{"NulAtEnd", std::string("abc\0", 4),
                   "Cannot type a text that contains a NUL character (at byte 3)"},
        // The NUL wins even when a broken sequence comes before it: nothing is typed either way.
        RejectCase{"NulAfterBadUtf8", std::string("\xff\0", 2),
                   "Cannot type a text that contains a NUL character (at byte 1)"},
        RejectCase{"StrayContinuationByte", "ab\x80",
                   "Cannot type a text that is not valid UTF-8 (at byte 2)"},
        RejectCase{"TruncatedSequence", "a\xe2\x82",
                   "Cannot type a text that is not valid UTF-8 (at byte 1)"},
        RejectCase{"OverlongSlash", "\xc0\xaf", "Cannot type a text that is not valid UTF-8 (at byte 0)"},
        RejectCase{"EncodedSurrogate", "\xed\xa0\x80",
                   "Cannot type a text that is not valid UTF-8 (at byte 0)"},
        RejectCase{"BeyondUnicode", "\xf4\x90\x80\x80",
                   "Cannot type a text that is not valid UTF-8 (at byte 0)"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vocaria
