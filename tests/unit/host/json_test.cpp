#include "host/json.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace vocaria::json {
namespace {

struct ErrorCase {
    const char* text;
    const char* error;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << quote(c.text); }

class JsonReaderErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(JsonReaderErrors, NamesFaultAndPosition) {
    auto parsed = parse(GetParam().text);
    ASSERT_FALSE(parsed.ok()) << GetParam().text;
    EXPECT_EQ(parsed.error(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JsonReaderErrors,
    ::testing::Values(
        ErrorCase{"", "EOF while parsing a value at line 1 column 0"},
        ErrorCase{"   ", "EOF while parsing a value at line 1 column 3"},
        ErrorCase{"x", "expected value at line 1 column 1"},
        ErrorCase{"1 2", "trailing characters at line 1 column 3"},
        ErrorCase{"{} x", "trailing characters at line 1 column 4"},
        ErrorCase{"[1,]", "trailing comma at line 1 column 4"},
        ErrorCase{"{\"a\":1,}", "trailing comma at line 1 column 8"},
        ErrorCase{"[1", "EOF while parsing a list at line 1 column 2"},
        ErrorCase{"{\"a\"", "EOF while parsing an object at line 1 column 4"},
        ErrorCase{"{\"a\" 1}", "expected `:` at line 1 column 6"},
        ErrorCase{"{1:2}", "key must be a string at line 1 column 2"},
        ErrorCase{"[1 2]", "expected `,` or `]` at line 1 column 4"},
        ErrorCase{"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        ErrorCase{"\"abc", "EOF while parsing a string at line 1 column 4"},
        ErrorCase{"\"a\tb\"",
                  "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        ErrorCase{"\"\\x\"", "invalid escape at line 1 column 3"},
        ErrorCase{"tru", "EOF while parsing a value at line 1 column 3"},
        ErrorCase{"nul!", "expected ident at line 1 column 4"},
        ErrorCase{"01", "invalid number at line 1 column 2"},
        ErrorCase{"1e400", "number out of range at line 1 column 5"},
        ErrorCase{"{\n  \"a\": [\n    1,\n  }", "expected value at line 4 column 3"},
        ErrorCase{"\"\xff\"", "invalid unicode code point at line 1 column 2"},
        ErrorCase{"// comment\n1", "expected value at line 1 column 1"},
        ErrorCase{"NaN", "expected value at line 1 column 1"}));

TEST(JsonReader, DepthLimitIs128) {
    const std::string ok_text = std::string(128, '[') + std::string(128, ']');
    EXPECT_TRUE(parse(ok_text).ok());
    const std::string deep = std::string(129, '[') + std::string(129, ']');
    auto parsed = parse(deep);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error(), "recursion limit exceeded at line 1 column 129");
    const std::string deep_objects = [] {
        std::string s;
        for (int i = 0; i < 129; ++i) s += "{\"a\":";
        return s + "1" + std::string(129, '}');
    }();
    EXPECT_EQ(parse(deep_objects).error(), "recursion limit exceeded at line 1 column 641");
}

TEST(JsonReader, ReadsValuesAndWritesThemBackSorted) {
    auto parsed = parse(
        " {\"b\": [1, -2, 3.5, 18446744073709551615], \"a\": \"\\u00e9\\ud83d\\ude00\", \"c\": null}\r\n");
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    EXPECT_EQ(write(*parsed), "{\"a\":\"é😀\",\"b\":[1,-2,3.5,18446744073709551615],\"c\":null}");
    // A repeated key keeps its last value.
    EXPECT_EQ(write(*parse("{\"a\":1,\"a\":2}")), "{\"a\":2}");
}

TEST(JsonReader, ByteArraysBecomeBinaryOnlyWhenAsked) {
    auto bytes = parse("[102, 76,97 ,67,0,255]", {.bytes_as_binary = true});
    ASSERT_TRUE(bytes.ok());
    ASSERT_TRUE(bytes->is_binary());
    EXPECT_EQ(write(*bytes), "[102,76,97,67,0,255]");
    for (const char* not_bytes : {"[256]", "[1.0]", "[-1]", "[01]", "[1,\"a\"]", "[]", "[1e2]"}) {
        auto v = parse(not_bytes, {.bytes_as_binary = true});
        if (v.ok()) {
            EXPECT_FALSE(v->is_binary()) << not_bytes;
        }
    }
    EXPECT_FALSE(parse("[1,2", {.bytes_as_binary = true}).ok());

    // Long arrays take the fast path; blanks and faults in the middle must still be seen.
    std::string long_array = "[";
    std::vector<std::uint8_t> expected;
    for (int i = 0; i < 1000; ++i) {
        long_array += std::to_string(i % 256) + (i % 97 == 0 ? " , " : ",");
        expected.push_back(static_cast<std::uint8_t>(i % 256));
    }
    long_array += "7 ]";
    expected.push_back(7);
    auto long_bytes = parse(long_array, {.bytes_as_binary = true});
    ASSERT_TRUE(long_bytes.ok()) << long_bytes.error();
    ASSERT_TRUE(long_bytes->is_binary());
    EXPECT_EQ(static_cast<const std::vector<std::uint8_t>&>(long_bytes->get_binary()), expected);
    for (const char* fault : {"256", "01", "1.5", "-1", "1000", "\"x\""}) {
        std::string text = "[1,22,133,";
        text += fault;
        text += ",4,5,6,7,8]";
        auto v = parse(text, {.bytes_as_binary = true});
        if (v.ok()) {
            EXPECT_TRUE(v->is_array()) << text;
        } else {
            EXPECT_EQ(std::string(fault), "01") << v.error();
        }
    }
    EXPECT_TRUE(parse("[1,2]")->is_array());
}

TEST(JsonReader, DocumentKeepsMembersInOrderWithPositions) {
    auto doc = parse_document("{\"type\":\"a\",\"token\":1,\"token\":2}");
    ASSERT_TRUE(doc.ok());
    ASSERT_EQ(doc->members.size(), 3u);
    EXPECT_EQ(doc->members[1].key, "token");
    EXPECT_EQ(doc->members[1].key_end.column, 19u);
    EXPECT_EQ(doc->members[2].value_end.column, 31u);
    EXPECT_EQ(doc->end.column, 32u);
}

TEST(JsonWriter, ByteArrayHasNoSpaces) {
    std::vector<std::uint8_t> bytes = {102, 76, 97, 67, 0, 9, 10, 99, 100, 255};
    EXPECT_EQ(write_byte_array(bytes), "[102,76,97,67,0,9,10,99,100,255]");
    EXPECT_EQ(write_byte_array({}), "[]");
}

TEST(JsonDescribe, NamesMismatchesLikeTheReader) {
    EXPECT_EQ(invalid_type(Json("0"), "i32"), "invalid type: string \"0\", expected i32");
    EXPECT_EQ(invalid_type(Json(1.5), "i32"), "invalid type: floating point `1.5`, expected i32");
    EXPECT_EQ(invalid_type(Json(100.0), "i32"), "invalid type: floating point `100.0`, expected i32");
    EXPECT_EQ(invalid_value(Json(2147483648ull), "i32"), "invalid value: integer `2147483648`, expected i32");
    EXPECT_EQ(invalid_type(Json(nullptr), "a string"), "invalid type: null, expected a string");
    EXPECT_EQ(invalid_type(Json::array(), "a string"), "invalid type: sequence, expected a string");
    EXPECT_EQ(invalid_type(Json::object(), "a boolean"), "invalid type: map, expected a boolean");
    EXPECT_EQ(invalid_type(Json(true), "f64"), "invalid type: boolean `true`, expected f64");
}

}  // namespace
}  // namespace vocaria::json
