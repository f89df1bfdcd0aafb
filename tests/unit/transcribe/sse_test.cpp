/*
 * Tests SseFramer, which takes body chunks and returns the data payloads of each finished event
 * block. Also tests append_utf8_lossy, which appends bytes as UTF-8 with replacements and carries
 * an incomplete tail forward. Each framing case is fed whole, split at every possible cut, and
 * byte by byte, and must give the same events each way. Event boundaries therefore never depend on
 * where chunks split.
 */
#include "transcribe/sse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vocaria::transcribe {
namespace {

using Events = std::vector<std::string>;

// A body and the payloads expected from it, in order.
struct FramingCase {
    const char* name;
    std::string body;
    Events expected;
};

const std::vector<FramingCase>& framing_cases() {
    // A block ends only at two line feeds; CR LF CR LF does not count, and a CR before the line
    // feed stays in the payload. Each "data: " line gives its own payload with only that one space
    // removed. "data:" without the space, and other fields, yield nothing. An unclosed tail is
    // never returned.
    static const std::vector<FramingCase> cases = {
        {"one event", "data: {\"type\":\"done\"}\n\n", {"{\"type\":\"done\"}"}},
        {"two events in one chunk", "data: A\n\ndata: B\n\n", {"A", "B"}},
        {"three data lines in one block", "data: A\ndata: B\ndata: C\n\n", {"A", "B", "C"}},
        {"CR LF lines closed by CR LF LF", "data: A\r\ndata: B\r\n\n", {"A", "B\r"}},
        {"CR LF CR LF is no boundary", "data: A\r\n\r\ndata: B\r\n\r\n", {}},
        {"data: without the blank is ignored", "data:A\n\n", {}},
        {"extra blanks belong to the JSON text", "data:  A\n\n", {" A"}},
        {"other fields and comments are ignored",
         "event: x\nid: 7\n: keep-alive\ndata: A\nretry: 5\n\n",
         {"A"}},
        {"trailing text without a boundary is lost", "data: A\n\ndata: B\n", {"A"}},
        {"an empty data line", "data: \n\n", {""}},
        {"empty blocks", "\n\n\n\ndata: A\n\n", {"A"}},
        {"a third line feed starts the next block", "data: A\n\n\ndata: B\n\n", {"A", "B"}},
        {"multi-byte text stays whole",
         "data: {\"token\":\"\xE2\x82\xAC \xF0\x9F\x98\x80 \xC3\xA9\"}\n\n",
         {"{\"token\":\"\xE2\x82\xAC \xF0\x9F\x98\x80 \xC3\xA9\"}"}},
        {"invalid bytes become U+FFFD",
         "data: a\xFF"
         "b\n\n",
         {"a\xEF\xBF\xBD"
          "b"}},
    };
    return cases;
}

// One framer takes every chunk, so partial blocks carry over between pushes; the payloads from all
// pushes are joined in order.
Events feed(const std::vector<std::string>& chunks) {
    SseFramer framer;
    Events all;
    for (const std::string& chunk : chunks) {
        Events got = framer.push(chunk);
        all.insert(all.end(), got.begin(), got.end());
    }
    return all;
}

TEST(SseFramer, CutsBlocksWhereverTheChunksSplit) {
    for (const FramingCase& c : framing_cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(feed({c.body}), c.expected);
        // A body of n bytes gives n - 1 two-piece splits here.
        for (std::size_t cut = 1; cut < c.body.size(); ++cut)
            EXPECT_EQ(feed({c.body.substr(0, cut), c.body.substr(cut)}), c.expected) << "split at " << cut;
        std::vector<std::string> bytes;
        for (char ch : c.body) bytes.emplace_back(1, ch);
        EXPECT_EQ(feed(bytes), c.expected) << "byte by byte";
    }
}

TEST(SseFramer, BlockEndingAcrossChunksIsReportedWithTheSecondChunk) {
    SseFramer framer;
    // Only one line feed has been seen so far, so nothing is complete.
    EXPECT_EQ(framer.push("data: A\n"), Events{});
    EXPECT_EQ(framer.push("\ndata: B"), Events{"A"});
    EXPECT_EQ(framer.pending_size(), 7u);  // "data: B" waits for its boundary
}

TEST(SseFramer, HoldsACutOffCharacterForTheNextChunk) {
    SseFramer framer;
    // A four-byte character is cut after two bytes and again after three. It is held back rather
    // than replaced, until its last byte arrives.
    EXPECT_EQ(framer.push("data: \xF0\x9F"), Events{});
    EXPECT_EQ(framer.push("\x98"), Events{});
    EXPECT_EQ(framer.push("\x80\n\n"), Events{"\xF0\x9F\x98\x80"});
}

TEST(Utf8Lossy, ReplacesEachMaximalInvalidPart) {
    struct Case {
        std::string in;
        std::string out;
        std::string carry;
    };
    // U+FFFD encoded as UTF-8.
    const std::string r = "\xEF\xBF\xBD";
    // An incomplete sequence followed by another byte becomes one replacement. A byte that can
    // neither start nor continue a valid character gets its own. An incomplete sequence at the
    // very end of the input goes to carry, not to out.
    const std::vector<Case> cases = {
        {"plain", "plain", ""},
        {"\xE2\x82"
         "A",
         r + "A", ""},                            // a broken sequence is one replacement
        {"\xC0\x80", r + r, ""},                  // overlong form: neither byte starts a character
        {"\xED\xA0\x80", r + r + r, ""},          // surrogate
        {"\xF4\x90\x80\x80", r + r + r + r, ""},  // above U+10FFFF
        {"\x80"
         "x",
         r + "x", ""},                     // stray continuation byte
        {"ok\xE2\x82", "ok", "\xE2\x82"},  // cut off at the end: carried
        {"\xF0", "", "\xF0"},
    };
    for (const Case& c : cases) {
        std::string out;
        std::string carry;
        append_utf8_lossy(out, c.in, carry);
        EXPECT_EQ(out, c.out) << c.in;
        EXPECT_EQ(carry, c.carry) << c.in;
    }
}

TEST(Utf8Lossy, CarriedBytesThatTurnOutInvalidAreReplacedOnce) {
    // The carried prefix meets a byte that cannot continue it. It becomes one U+FFFD ahead of the
    // Z, and the carry empties.
    std::string out;
    std::string carry;
    append_utf8_lossy(out, "\xE2\x82", carry);
    append_utf8_lossy(out, "Z", carry);
    EXPECT_EQ(out, "\xEF\xBF\xBDZ");
    EXPECT_TRUE(carry.empty());
}

}  // namespace
}  // namespace vocaria::transcribe
