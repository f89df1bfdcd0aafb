/*
 * Tests the Value tree that parse builds against nlohmann's Json, which is both a reference reader
 * and a source of values. For each listed text, the tree must convert to, write as and be
 * described as the same value Json::parse gives. The other tests check repeated keys, lookup in
 * wide objects, nesting to the limit, byte arrays held as binary, trees made from Json values, and
 * the tree's size against the text. Values come from parse with and without bytes_as_binary and
 * are read back through find, members, indexing, write and to_json.
 */
#include "host/json.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace vocaria::json {
namespace {

// The tree against nlohmann's own reader: the same value, the same kind of number, the same written
// text and the same description, for each text.
class TreeAgreesWithNlohmann : public ::testing::TestWithParam<std::string> {};

// Json::parse gives the reference value, number kind, description and size for the tree to match.
TEST_P(TreeAgreesWithNlohmann, SameValueKindTextAndDescription) {
    const std::string& text = GetParam();
    const Json expected = Json::parse(text);
    // The written text must match in both modes, even where byte mode holds binary.
    for (const ParseOptions options : {ParseOptions{}, ParseOptions{.bytes_as_binary = true}}) {
        auto parsed = parse(text, options);
        ASSERT_TRUE(parsed.ok()) << parsed.error();
        const Value& value = parsed.value();
        EXPECT_EQ(write(value), write(expected));
        if (options.bytes_as_binary) continue;  // byte arrays are binary there, written as arrays
        EXPECT_EQ(value.to_json(), expected);
        EXPECT_EQ(value.to_json().type(), expected.type());
        EXPECT_EQ(value.is_number_unsigned(), expected.is_number_unsigned());
        EXPECT_EQ(value.is_number_integer(), expected.is_number_integer());
        EXPECT_EQ(value.is_number_float(), expected.is_number_float());
        EXPECT_EQ(describe(value), describe(expected));
        EXPECT_EQ(value.size(), expected.size());
    }
}

// The integers sit either side of the 8-, 16-, 32- and 64-bit limits, so the tree must pick the
// same signed, unsigned or floating kind Json picks. 18446744073709551616 and -9223372036854775809
// fit no 64-bit integer.
INSTANTIATE_TEST_SUITE_P(
    Texts, TreeAgreesWithNlohmann,
    ::testing::Values("null", "true", "false", "0", "127", "128", "65535", "65536", "4294967295",
                      "4294967296", "18446744073709551615", "18446744073709551616", "-1", "-0",
                      "-9223372036854775808", "-9223372036854775809", "1.5", "-2.5e-3", "1E2", "0.0", "-0.0",
                      "1e308", R"("")", R"("plain")",
                      R"("tab\t quote\" slash\/ \\ \u00e9 \ud83d\ude00 \u0000")",
                      "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"", "[]", "{}", "[[]]", "[{}]", "{\"a\":{}}",
                      " [ 1 , [ 2 , [ 3 ] ] , { \"x\" : [ ] } ] ", R"({"b":1,"a":2,"c":[1,2,{"z":0,"y":1}]})",
                      R"({"a":1,"b":2,"a":3})", R"({"a":{"x":1},"a":[1,2]})", R"({"":1,"\u0000":2})",
                      R"({"k\u00e9":1,"ke":2,"k":3,"K":4})", "[0,1,255,256,-1,1.0,\"a\",null,true]",
                      "[1,2,3]", "[[1],[2,3],[],[4, 5]]"));

TEST(JsonTree, RepeatedKeysKeepEveryMemberAndFindTheLast) {
    // Three members named a: members must list all five in text order, while find, indexing and
    // write see only the last a.
    auto parsed = parse(R"({"a":1,"b":"x","a":[2],"c":null,"a":{"d":3}})");
    ASSERT_TRUE(parsed.ok());
    std::vector<std::string> keys;
    for (const MemberView member : parsed->members()) keys.emplace_back(member.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "a", "c", "a"}));
    // The last a is the object {"d":3}, and its d reads as unsigned 3.
    auto a = parsed->find("a");
    ASSERT_TRUE(a.has_value());
    ASSERT_TRUE(a->is_object());
    EXPECT_EQ((*a)["d"].as_unsigned(), 3u);
    EXPECT_TRUE(parsed->find("c").has_value());
    EXPECT_TRUE((*parsed)["c"].is_null());
    EXPECT_FALSE(parsed->find("z").has_value());
    EXPECT_FALSE(parsed->find("").has_value());
    // One member per key, the last value kept, keys sorted.
    EXPECT_EQ(write(*parsed), R"({"a":{"d":3},"b":"x","c":null})");
    // Only objects have members.
    for (const char* other : {"[1,2]", "\"a\"", "null", "3"}) {
        auto v = parse(other);
        ASSERT_TRUE(v.ok());
        EXPECT_FALSE(v->find("a").has_value()) << other;
        EXPECT_EQ(v->members().begin(), v->members().end()) << other;
    }
}

TEST(JsonTree, FindsEachMemberOfAWideObject) {
    // 20000 members k0 to k19999, each holding its own index, then a second k7 holding a string.
    std::string text = "{";
    for (int i = 0; i < 20000; ++i)
        text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
    text += ",\"k7\":\"again\"}";
    auto parsed = parse(text);
    ASSERT_TRUE(parsed.ok());
    // find must reach members at the start, the middle and the end of the object.
    for (int i : {0, 1, 127, 128, 9999, 19999}) {
        auto found = parsed->find("k" + std::to_string(i));
        ASSERT_TRUE(found.has_value()) << i;
        EXPECT_EQ(found->as_unsigned(), static_cast<std::uint64_t>(i));
    }
    // The later k7 is found, not the first, which held 7.
    EXPECT_EQ(parsed->find("k7")->string(), "again");
    EXPECT_FALSE(parsed->find("k20000").has_value());
    // k is a prefix of every key but is not itself a key, so find must match whole keys.
    EXPECT_FALSE(parsed->find("k").has_value());
    // Converted to Json, the object must equal what Json's own reader makes of the text, repeated
    // k7 included.
    EXPECT_EQ(parsed->to_json(), Json::parse(text));
}

TEST(JsonTree, NestingToTheLimitReadsAndWritesBack) {
    // Both texts are 128 levels deep, the limit: 128 arrays around 7, or 127 objects keyed k
    // around a one-element array.
    const std::string arrays = std::string(128, '[') + "7" + std::string(128, ']');
    std::string objects;
    for (int i = 0; i < 127; ++i) objects += "{\"k\":";
    objects += "[\"deep\"]" + std::string(127, '}');
    for (const std::string* text : std::array<const std::string*, 2>{&arrays, &objects}) {
        auto parsed = parse(*text);
        ASSERT_TRUE(parsed.ok()) << parsed.error();
        EXPECT_EQ(write(*parsed), *text);
        EXPECT_EQ(parsed->to_json(), Json::parse(*text));
        Value inner = *parsed;
        // 127 steps down, by index 0 or by key k, leave the innermost array.
        for (int depth = 1; depth < 128; ++depth) {
            ASSERT_TRUE(inner.is_structured()) << depth;
            inner = inner.is_array() ? inner[0] : inner["k"];
        }
        EXPECT_EQ(write(inner), text == &arrays ? "[7]" : "[\"deep\"]");
    }
}

TEST(JsonTree, ByteArraysAreBinaryValuesInTheTree) {
    // In byte mode, arrays of whole numbers 0 to 255 become binary, blanks inside included. An
    // empty array stays an array, and so does an array of arrays, whose inner arrays are binary
    // each.
    auto parsed = parse(R"({"audio":[102,76,97,67],"spaced":[ 1 , 2 ],"empty":[],"list":[[0],[255,1]]})",
                        {.bytes_as_binary = true});
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    const Value audio = (*parsed)["audio"];
    ASSERT_TRUE(audio.is_binary());
    EXPECT_EQ(audio.byte_vector(), (std::vector<std::uint8_t>{102, 76, 97, 67}));
    // A binary value still has a size, its byte count, and is described as a sequence, as an array
    // is.
    EXPECT_EQ(audio.size(), 4u);
    EXPECT_EQ(describe(audio), "sequence");
    EXPECT_EQ((*parsed)["spaced"].byte_vector(), (std::vector<std::uint8_t>{1, 2}));
    EXPECT_TRUE((*parsed)["empty"].is_array());
    EXPECT_TRUE((*parsed)["list"][1].is_binary());
    // Binary values are written back as arrays of numbers, with the keys sorted.
    EXPECT_EQ(write(*parsed), R"({"audio":[102,76,97,67],"empty":[],"list":[[0],[255,1]],"spaced":[1,2]})");
    EXPECT_EQ(audio.to_json(), Json::binary({102, 76, 97, 67}));
}

TEST(JsonTree, ValuesBuiltInCodeKeepTheirKinds) {
    // Each number built in code must keep its kind in the tree: 5 signed, 5u unsigned, 2.5
    // floating.
    const Json built = {{"signed", 5},
                        {"unsigned", 5u},
                        {"negative", -3},
                        {"float", 2.5},
                        {"nan", std::numeric_limits<double>::quiet_NaN()},
                        {"bytes", Json::binary({1, 2})},
                        {"list", {1, "two", nullptr, false}},
                        {"text", "t"}};
    const Value value = built;
    EXPECT_TRUE(value["signed"].is_number_integer());
    EXPECT_FALSE(value["signed"].is_number_unsigned());
    EXPECT_TRUE(value["unsigned"].is_number_unsigned());
    EXPECT_EQ(value["negative"].as_integer(), -3);
    EXPECT_TRUE(std::isnan(value["nan"].as_double()));
    EXPECT_TRUE(value["bytes"].is_binary());
    EXPECT_EQ(write(value), write(built));
    // NaN never equals itself, so the round trip through to_json is compared on a copy without it,
    // while write is compared with NaN in.
    Json without_nan = built;
    without_nan.erase("nan");
    EXPECT_EQ(Value(without_nan).to_json(), without_nan);
    // A default Value is null; Value::object() is an empty object, written as {}.
    EXPECT_TRUE(Value().is_null());
    EXPECT_TRUE(Value::object().is_object());
    EXPECT_EQ(write(Value::object()), "{}");
}

// Dense shapes take a few bytes of tree per value, and the tree is sized once to exactly what it holds:
// a node per value would take sixteen times the text or more.
TEST(JsonTree, TreeStaysWithinASmallMultipleOfTheText) {
    // 50000 one-element arrays, the shape that gives one binary value per element in byte mode.
    const std::string small_arrays = [] {
        std::string s = "[";
        for (int i = 0; i < 50000; ++i) s += (i ? ",[" : "[") + std::to_string(i % 256) + "]";
        return s + "]";
    }();
    // 201 elements, each 128 levels deep counting the outer array.
    const std::string deep = [] {
        const std::string one = std::string(127, '[') + "1" + std::string(127, ']');
        std::string s = "[" + one;
        for (int i = 0; i < 200; ++i) s += "," + one;
        return s + "]";
    }();
    // 50000 members whose values cycle through 0 to 999.
    const std::string wide = [] {
        std::string s = "{";
        for (int i = 0; i < 50000; ++i)
            s += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i % 1000);
        return s + "}";
    }();
    for (const std::string* text : std::array<const std::string*, 3>{&small_arrays, &deep, &wide}) {
        for (const ParseOptions options : {ParseOptions{}, ParseOptions{.bytes_as_binary = true}}) {
            auto parsed = parse(*text, options);
            ASSERT_TRUE(parsed.ok()) << parsed.error();
            // Each tree must stay within three times its text's bytes in both modes.
            EXPECT_LE(parsed->tree_bytes(), 3 * text->size()) << text->substr(0, 20);
        }
    }
    auto doc = parse_document(wide);
    ASSERT_TRUE(doc.ok());
    EXPECT_EQ(doc->members.size(), 50000u);
    // The members are views into the document's own tree, not copies.
    EXPECT_EQ(doc->members[49999].value.tree_bytes(), doc->value.tree_bytes());
    // Member 49999 holds 49999 % 1000 = 999.
    EXPECT_EQ(doc->members[49999].value.as_unsigned(), 999u);
}

}  // namespace
}  // namespace vocaria::json
