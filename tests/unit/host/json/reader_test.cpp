/*
 * Tests the JSON reader's error texts, its depth limit, values read and written back, large
 * inputs, member positions in a document and numbers under a comma locale. Each malformed text in
 * the two parameter suites is read three ways: by parse, by parse with bytes_as_binary, and by
 * parse_document. All three must give the exact same message, line and column included. The other
 * tests check what a successful read holds. That covers sorted written text, byte arrays as binary
 * values, the line and column of each member in a document, and numbers read with a point while
 * the C locale uses a comma.
 */
#include "host/json.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "json_test_support.h"

namespace vocaria::json {
namespace {

// One malformed input, and the exact message every reader mode must give for it, position
// included.
struct ErrorCase {
    std::string text;
    std::string error;
};

// gtest prints a parameter through this. Texts over 80 bytes, some of which run to hundreds of
// thousands of bytes, are cut to their first 80 and an ellipsis.
void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << quote(c.text.size() > 80 ? c.text.substr(0, 80) + "..." : c.text);
}

// Every reader mode gives the same text for the same fault: the byte-array path and the document
// reader must not change what a malformed input is told.
class JsonReaderErrors : public ::testing::TestWithParam<ErrorCase> {};

// Each mode must fail before its error is read: ASSERT_FALSE ends the test rather than read an
// error from a result that succeeded.
TEST_P(JsonReaderErrors, NamesFaultAndPosition) {
    const ErrorCase& c = GetParam();
    auto values = parse(c.text);
    ASSERT_FALSE(values.ok());
    EXPECT_EQ(values.error(), c.error);
    auto bytes = parse(c.text, {.bytes_as_binary = true});
    ASSERT_FALSE(bytes.ok());
    EXPECT_EQ(bytes.error(), c.error) << "with byte arrays as binary";
    auto document = parse_document(c.text);
    ASSERT_FALSE(document.ok());
    EXPECT_EQ(document.error(), c.error) << "as a document";
}

// Columns count bytes on the line from 1. A fault is reported at the byte that shows it, and an
// early end at the number of bytes read. So the empty text gives column 0 and three blanks give
// column 3. In [1,] the closing bracket is byte 4. In {1:2} the key 1 is byte 2. For 1e400 the
// range is known only at its last digit, byte 5. In the suite below, [ then 5000 "7," then a comma
// puts the doubled comma at 1 + 10000 + 1 = 10002.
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

// Arrays that start like byte arrays and then go wrong, short ones and long ones (up to 100,000
// elements).
INSTANTIATE_TEST_SUITE_P(
    ByteLikeArrays, JsonReaderErrors,
    ::testing::Values(
        ErrorCase{"[,,]", "expected value at line 1 column 2"},
        ErrorCase{"[1,,2]", "expected value at line 1 column 4"},
        ErrorCase{"[1,2,,]", "expected value at line 1 column 6"},
        ErrorCase{"[" + repeat(",", 1000) + "]", "expected value at line 1 column 2"},
        ErrorCase{"{\"id\":1,\"cmd\":\"get_platform\",\"args\":{\"a\":[" + repeat(",", 1000) + "]}}",
                  "expected value at line 1 column 43"},
        ErrorCase{"[" + repeat("7,", 5000) + "," + repeat("7,", 5000) + "7]",
                  "expected value at line 1 column 10002"},
        ErrorCase{"[" + repeat("1,", 100000) + "]", "trailing comma at line 1 column 200002"},
        ErrorCase{"[1,\n2,,3]", "expected value at line 2 column 3"},
        ErrorCase{"[[1],[2],,]", "expected value at line 1 column 10"},
        ErrorCase{"[1,2,3", "EOF while parsing a list at line 1 column 6"},
        ErrorCase{"[1,2,", "EOF while parsing a list at line 1 column 5"},
        ErrorCase{"[1, 2, ", "EOF while parsing a list at line 1 column 7"},
        ErrorCase{"[1, 2 ", "EOF while parsing a list at line 1 column 6"},
        ErrorCase{"[1,2,999", "EOF while parsing a list at line 1 column 8"},
        ErrorCase{"[1,2,01", "invalid number at line 1 column 7"},
        ErrorCase{"[1, 2, 01", "invalid number at line 1 column 9"},
        ErrorCase{"[" + repeat("255,", 30000), "EOF while parsing a list at line 1 column 120001"},
        ErrorCase{"[" + repeat("255,", 30000) + "25", "EOF while parsing a list at line 1 column 120003"},
        ErrorCase{"[" + repeat("255,", 30000) + "2555", "EOF while parsing a list at line 1 column 120005"},
        ErrorCase{"[1,2,-1,]", "trailing comma at line 1 column 9"},
        ErrorCase{"[1,2,1e400]", "number out of range at line 1 column 10"},
        ErrorCase{"[" + repeat("9", 70000) + "]", "number out of range at line 1 column 70001"},
        ErrorCase{"[1,2,3]]", "trailing characters at line 1 column 8"},
        ErrorCase{"[1,2 3]", "expected `,` or `]` at line 1 column 6"},
        ErrorCase{"[1,2,\"a]", "EOF while parsing a string at line 1 column 8"}));

// 128 nested arrays are the deepest that read. With 129, the limit is reported at the 129th
// opening bracket, which is byte 129.
TEST(JsonReader, DepthLimitIs128) {
    const std::string ok_text = std::string(128, '[') + std::string(128, ']');
    EXPECT_TRUE(parse(ok_text).ok());
    const std::string deep = std::string(129, '[') + std::string(129, ']');
    auto parsed = parse(deep);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error(), "recursion limit exceeded at line 1 column 129");
    // Each level is the five bytes {"a":, so the 129th brace follows 128 × 5 = 640 bytes and is
    // reported at column 641.
    const std::string deep_objects = [] {
        std::string s;
        for (int i = 0; i < 129; ++i) s += "{\"a\":";
        return s + "1" + std::string(129, '}');
    }();
    EXPECT_EQ(parse(deep_objects).error(), "recursion limit exceeded at line 1 column 641");
}

TEST(JsonReader, ReadsValuesAndWritesThemBackSorted) {
    // Leading blanks and a closing CR LF are skipped. The escapes come back as UTF-8 with the
    // surrogate pair joined, and 18446744073709551615 stays an integer. The keys are written
    // sorted.
    auto parsed = parse(
        " {\"b\": [1, -2, 3.5, 18446744073709551615], \"a\": \"\\u00e9\\ud83d\\ude00\", \"c\": null}\r\n");
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    EXPECT_EQ(write(*parsed), "{\"a\":\"é😀\",\"b\":[1,-2,3.5,18446744073709551615],\"c\":null}");
    // A repeated key keeps its last value.
    EXPECT_EQ(write(*parse("{\"a\":1,\"a\":2}")), "{\"a\":2}");
}

// Large inputs of each shape read to the same values in every mode (their time and memory are the
// scaling benchmark's business).
TEST(JsonReader, LargeInputsOfEachShape) {
    // Many small byte arrays: each its own binary value, and the whole within a small multiple of the
    // text.
    std::string small_arrays = "[";
    // Two hundred thousand one-element arrays, [0] through [255] over and over, inside one outer
    // array: each inner one must become its own binary value.
    for (int i = 0; i < 200000; ++i) small_arrays += (i ? ",[" : "[") + std::to_string(i % 256) + "]";
    small_arrays += "]";
    auto many = parse(small_arrays, {.bytes_as_binary = true});
    ASSERT_TRUE(many.ok()) << many.error();
    ASSERT_EQ(many->size(), 200000u);
    // Element i holds i % 256, so 4095 holds 255, 4096 holds 0 and 199999 holds 63.
    for (std::size_t i : {0u, 1u, 4095u, 4096u, 199999u}) {
        const Value element = (*many)[i];
        ASSERT_TRUE(element.is_binary());
        ASSERT_EQ(element.get_binary().size(), 1u);
        EXPECT_EQ(element.get_binary()[0], i % 256);
    }
    // The whole tree may take at most twice as many bytes as the text.
    EXPECT_LE(many->tree_bytes(), 2 * small_arrays.size());
    EXPECT_EQ(parse(small_arrays)->size(), 200000u);

    // One long byte array, written tight and written with blanks.
    std::vector<std::uint8_t> expected;
    // 1,000,003 bytes from (i * 7919) >> 3, of which the cast keeps the low eight bits: i = 1
    // gives 989, kept as 221.
    for (std::size_t i = 0; i < 1'000'003; ++i)
        expected.push_back(static_cast<std::uint8_t>((i * 7919) >> 3));
    const std::string tight = write_byte_array(expected);
    std::string spaced = "[ ";
    for (std::size_t i = 0; i < expected.size(); ++i) spaced += (i ? ", " : "") + std::to_string(expected[i]);
    spaced += " ]";
    // Each form must read as one binary value in byte mode, and otherwise as an array of numbers
    // that converts to the same bytes.
    for (const std::string* text : std::array<const std::string*, 2>{&tight, &spaced}) {
        auto bytes = parse(*text, {.bytes_as_binary = true});
        ASSERT_TRUE(bytes.ok()) << bytes.error();
        ASSERT_TRUE(bytes->is_binary());
        EXPECT_EQ(bytes->byte_vector(), expected);
        auto values = parse(*text);
        ASSERT_TRUE(values.ok());
        ASSERT_TRUE(values->is_array());
        EXPECT_EQ(values->get<std::vector<std::uint8_t>>(), expected);
    }

    // A wide object read as a document: every member in order, with its own positions.
    std::string wide = "{";
    for (int i = 0; i < 100000; ++i)
        wide += (i ? ",\n\"k" : "\"k") + std::to_string(i) + "\": " + std::to_string(i);
    wide += "}";
    auto doc = parse_document(wide);
    ASSERT_TRUE(doc.ok()) << doc.error();
    ASSERT_EQ(doc->members.size(), 100000u);
    EXPECT_EQ(doc->members[99999].key, "k99999");
    // On that line the key's closing quote is byte 8, the last digit of 99999 is byte 15 and the
    // closing brace is byte 16. Each position names the last byte of its part.
    EXPECT_EQ(doc->members[99999].key_end.line, 100000u);
    EXPECT_EQ(doc->members[99999].key_end.column, 8u);
    EXPECT_EQ(doc->members[99999].value_end.column, 15u);
    EXPECT_EQ(doc->end.line, 100000u);
    EXPECT_EQ(doc->end.column, 16u);
    EXPECT_EQ(doc->members[12345].value, 12345);

    // Nesting up to the limit, over and over.
    const std::string deep = std::string(127, '[') + "1" + std::string(127, ']');
    // The outer array adds one level to deep's 127, so each of the 2001 elements reaches exactly
    // the 128-level limit in both modes.
    std::string repeated = "[" + deep;
    for (int i = 0; i < 2000; ++i) repeated += "," + deep;
    repeated += "]";
    for (const ParseOptions options : {ParseOptions{}, ParseOptions{.bytes_as_binary = true}}) {
        auto nested = parse(repeated, options);
        ASSERT_TRUE(nested.ok()) << nested.error();
        ASSERT_EQ(nested->size(), 2001u);
        EXPECT_EQ(write((*nested)[2000]), deep);
    }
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

// The toolkit sets the locale from the environment; where the decimal point is a comma, numbers must
// still be read with JSON's point. A locale with only that setting is built for the test.
TEST(JsonReader, NumbersIgnoreTheLocalesDecimalPoint) {
    // The process id in the name keeps concurrent runs of this test apart.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("vocaria-json-locale-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // A locale source with only LC_NUMERIC: a comma as decimal point and a point as thousands
    // separator.
    std::ofstream(dir / "comma.src") << "LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \".\"\n"
                                        "grouping 3;3\nEND LC_NUMERIC\n";
    // -c: the other categories are left out on purpose (localedef says so and exits with 1).
    const std::string make = "localedef -c -i '" + (dir / "comma.src").string() + "' -f ANSI_X3.4-1968 '" +
                             (dir / "comma").string() + "' >/dev/null 2>&1";
    // The exit status is left unchecked here; whether a usable locale was made is checked through
    // setlocale below.
    [[maybe_unused]] const int made = std::system(make.c_str());
    // The string setlocale returns can be overwritten by its next call, so the current setting is
    // copied in order to restore it.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    ::setenv("LOCPATH", dir.c_str(), 1);
    // With LOCPATH set just above, the C library looks for the locale named comma in the temporary
    // directory.
    ASSERT_NE(std::setlocale(LC_NUMERIC, "comma"), nullptr) << "localedef (libc-bin, locales) made no locale";
    ASSERT_EQ(std::strtod("3.5", nullptr), 3.0);  // the locale really reads a comma
    // Both texts are read while the comma locale is active. The locale, LOCPATH and the directory
    // are restored before any check below, so a failing check leaves none of them behind.
    auto parsed = parse("[3.5,-0.25e1,1e400]");
    auto fine = parse("{\"a\":3.5,\"b\":[-0.25e1,1E-2]}");
    std::setlocale(LC_NUMERIC, saved.c_str());
    ::unsetenv("LOCPATH");
    std::filesystem::remove_all(dir);
    ASSERT_FALSE(parsed.ok());
    // Column 18 is the last digit of 1e400. The two numbers before it were read with the point,
    // and the overflow is still found.
    EXPECT_EQ(parsed.error(), "number out of range at line 1 column 18");
    ASSERT_TRUE(fine.ok()) << fine.error();
    // These compare exactly, so 3.5, -0.25e1 and 1E-2 must read to the same doubles their literals
    // give.
    EXPECT_EQ((*fine)["a"].get<double>(), 3.5);
    EXPECT_EQ((*fine)["b"][0].get<double>(), -2.5);
    EXPECT_EQ((*fine)["b"][1].get<double>(), 0.01);
}

}  // namespace
}  // namespace vocaria::json
