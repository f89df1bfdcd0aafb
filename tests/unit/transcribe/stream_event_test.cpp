/*
 * Tests read_stream_event, which turns one JSON event payload into a StreamEvent, or into an error
 * text giving the cause with a line and column. The texts are compared word for word, so a change
 * to the wording or to where the column points breaks these tests. The cases cover required and
 * duplicate keys, wrong value kinds and the unsigned range of processingMs. They also cover null
 * as absent, skipped unknown keys, surrounding whitespace and the nesting limit.
 */
#include "transcribe/stream_event.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace vocaria::transcribe {
namespace {

// One refused payload and the exact error text expected for it.
struct Refused {
    std::string text;
    std::string error;
};

TEST(StreamEventReading, RefusesWithTheReadersText) {
    const std::string prefix = "{\"type\":\"done\",\"processingMs\":";
    // "type" is required and matched case-sensitively. A repeated known key is refused even when
    // its second value is null. Numbers with a fraction or exponent, and negative zero, are
    // reported as floating point, with 1e3 shown as 1000.0. -5 is an invalid value rather than an
    // invalid type. Both the empty text and a top-level array report column 0.
    const std::vector<Refused> cases = {
        {"{}", "missing field `type` at line 1 column 2"},
        {"{\"token\":\"x\"}", "missing field `type` at line 1 column 13"},
        {"{\"Type\":\"done\"}", "missing field `type` at line 1 column 15"},
        {"{\"type\":\"a\",\"type\":\"b\"}", "duplicate field `type` at line 1 column 18"},
        {"{\"type\":\"a\", \"type\" :\"b\"}", "duplicate field `type` at line 1 column 20"},
        {"{\"type\":\"token\",\"token\":\"a\",\"token\":null}",
         "duplicate field `token` at line 1 column 35"},
        {"{\"type\":5}", "invalid type: integer `5`, expected a string at line 1 column 9"},
        {"{\"type\":null}", "invalid type: null, expected a string at line 1 column 12"},
        {"{\n\"type\": 5\n}", "invalid type: integer `5`, expected a string at line 2 column 9"},
        {"{\"type\":\"token\",\"token\":5}",
         "invalid type: integer `5`, expected a string at line 1 column 25"},
        {"{\"type\":\"token\",\"token\":[1]}",
         "invalid type: sequence, expected a string at line 1 column 24"},
        {"{\"type\":\"token\",\"token\": {}}", "invalid type: map, expected a string at line 1 column 25"},
        {"{\"type\":\"error\",\"message\":true}",
         "invalid type: boolean `true`, expected a string at line 1 column 30"},
        {prefix + "1234.5}", "invalid type: floating point `1234.5`, expected u64 at line 1 column 36"},
        {prefix + "1e3}", "invalid type: floating point `1000.0`, expected u64 at line 1 column 33"},
        {prefix + "-5}", "invalid value: integer `-5`, expected u64 at line 1 column 32"},
        {prefix + "-0}", "invalid type: floating point `-0.0`, expected u64 at line 1 column 32"},
        {prefix + "\"5\"}", "invalid type: string \"5\", expected u64 at line 1 column 33"},
        {"{\"type\":\"token\",\"token\":\"a\"} x", "trailing characters at line 1 column 30"},
        {"", "EOF while parsing a value at line 1 column 0"},
        {"{\"type\":\"done\"", "EOF while parsing an object at line 1 column 14"},
        {"[]", "invalid type: sequence, expected struct StreamEvent at line 1 column 0"},
        {"\"done\"", "invalid type: string \"done\", expected struct StreamEvent at line 1 column 6"},
    };
    for (const Refused& c : cases) {
        auto event = read_stream_event(c.text);
        ASSERT_FALSE(event.ok()) << c.text;
        EXPECT_EQ(event.error(), c.error) << c.text;
    }
}

TEST(StreamEventReading, ProcessingMsCoversTheWholeUnsignedRange) {
    const std::string prefix = "{\"type\":\"done\",\"processingMs\":";
    // 18446744073709551615 is the largest u64 and is accepted. One more is read as floating point
    // and refused, while 0 is accepted.
    auto max = read_stream_event(prefix + "18446744073709551615}");
    ASSERT_TRUE(max.ok()) << max.error();
    EXPECT_EQ(max->processing_ms, std::numeric_limits<std::uint64_t>::max());

    auto above = read_stream_event(prefix + "18446744073709551616}");
    ASSERT_FALSE(above.ok());
    // Only the start and the end of the message are fixed here, since the floating-point form of
    // the number between them is not pinned.
    EXPECT_EQ(above.error().rfind("invalid type: floating point `", 0), 0u) << above.error();
    EXPECT_NE(above.error().find("expected u64 at line 1 column 50"), std::string::npos) << above.error();

    auto zero = read_stream_event(prefix + "0}");
    ASSERT_TRUE(zero.ok());
    EXPECT_EQ(zero->processing_ms, 0u);
}

TEST(StreamEventReading, ReadsEveryFieldAndTreatsNullAsAbsent) {
    auto full = read_stream_event(
        "{\"type\":\"done\",\"rawTranscript\":\"r\",\"language\":\"nl\",\"token\":\"t\",\"polishedText\":\"P."
        "\","
        "\"id\":\"tr-9\",\"processingMs\":1234,\"message\":\"m\"}");
    ASSERT_TRUE(full.ok()) << full.error();
    // The initializer lists fields in this order: type, rawTranscript, language, token,
    // polishedText, id, processingMs, message.
    StreamEvent expected{"done", "r", "nl", "t", "P.", "tr-9", 1234, "m"};
    EXPECT_EQ(full.value(), expected);

    // Null for any optional field leaves it empty, so the event equals one holding only its type.
    auto nulls = read_stream_event(
        "{\"type\":\"done\",\"rawTranscript\":null,\"language\":null,\"token\":null,\"polishedText\":null,"
        "\"id\":null,\"processingMs\":null,\"message\":null}");
    ASSERT_TRUE(nulls.ok()) << nulls.error();
    EXPECT_EQ(nulls.value(), StreamEvent{"done"});
}

TEST(StreamEventReading, SkipsUnknownKeysAndAcceptsTrailingWhitespace) {
    // Leading and trailing blanks, tabs, CRs and line feeds are allowed. "Token" does not match
    // "token", so its number is skipped like the other unknown keys, whatever their depth.
    auto event = read_stream_event(
        " {\"Token\":5,\"type\":\"token\",\"extra\":{\"deep\":[1,2,{\"a\":null}]},\"token\":\"hi\",\"n\":1."
        "5e9} \t\r\n");
    ASSERT_TRUE(event.ok()) << event.error();
    EXPECT_EQ(event->type, "token");
    EXPECT_EQ(event->token, "hi");
    // Unknown kinds are still events; the dispatcher decides what to do with them.
    auto unknown = read_stream_event("{\"type\":\"progress\"}\r");
    // A lone trailing CR counts as whitespace.
    ASSERT_TRUE(unknown.ok());
    EXPECT_EQ(unknown->type, "progress");
}

TEST(StreamEventReading, NestingStopsAt128Levels) {
    const std::string head = "{\"type\":\"x\",\"n\":";
    // With the outer object as one level, 127 nested arrays make 128 levels and pass, while 128
    // arrays go one deeper and fail.
    const std::string ok_text = head + std::string(127, '[') + std::string(127, ']') + "}";
    EXPECT_TRUE(read_stream_event(ok_text).ok());
    const std::string deep = head + std::string(128, '[') + std::string(128, ']') + "}";
    auto event = read_stream_event(deep);
    ASSERT_FALSE(event.ok());
    // The head is 16 characters, so the 128th bracket sits at column 144, where the error is
    // reported.
    EXPECT_EQ(event.error(), "recursion limit exceeded at line 1 column 144");
}

}  // namespace
}  // namespace vocaria::transcribe
