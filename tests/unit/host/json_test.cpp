/*
 * Tests the JSON reader, writer, error descriptions and Value tree together. Malformed texts are
 * read by parse in both modes and by parse_document, and all three must give one message. Byte
 * mode is checked against the general reading on chosen arrays, on random ones, on faults at each
 * offset of the first blocks, and on texts placed against an unreadable page. Other tests cover
 * the depth limit, large inputs, document positions, leading_member on broken requests, numbers
 * under a comma locale, and agreement of the tree with nlohmann's Json.
 */
#include "host/json.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <ostream>
#include <random>
#include <string>

namespace vocaria::json {
namespace {

// One malformed input, and the exact message every reader mode must give for it.
struct ErrorCase {
    std::string text;
    std::string error;
};

// gtest prints a parameter through this. Texts over 80 bytes are cut to their first 80 and an
// ellipsis, since some run past 200,000 bytes.
void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << quote(c.text.size() > 80 ? c.text.substr(0, 80) + "..." : c.text);
}

// Every reader mode gives the same text for the same fault: the byte-array fast path and the document
// reader must not change what a malformed input is told.
class JsonReaderErrors : public ::testing::TestWithParam<ErrorCase> {};

// ASSERT_FALSE ends the test before error() is read from a result that succeeded.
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

// Joins times copies of unit; times of zero gives the empty string.
std::string repeat(std::string_view unit, std::size_t times) {
    std::string s;
    for (std::size_t i = 0; i < times; ++i) s += unit;
    return s;
}

// Columns count bytes on the line from 1. A fault is reported at the byte that shows it, and an
// early end at the bytes read, so the empty text gives column 0. In [1,] the bracket is byte 4,
// and 1e400 is out of range at its last digit, byte 5. Below, [ plus 5000 "7," and a comma puts
// the doubled comma at 1 + 10000 + 1 = 10002. And [ plus 30000 "255," with no end stops at 120001.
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

// Arrays that start like byte arrays and then go wrong, short and long enough to cross the fast path's
// blocks (4096 elements, 64 KiB of text).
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

// 128 nested arrays read. With 129, the limit is reported at the 129th opening bracket, which is
// byte 129.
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

TEST(JsonReader, ByteArraysBecomeBinaryOnlyWhenAsked) {
    // Blanks around elements and commas do not keep an array from becoming binary, and it is
    // written back tight.
    auto bytes = parse("[102, 76,97 ,67,0,255]", {.bytes_as_binary = true});
    ASSERT_TRUE(bytes.ok());
    ASSERT_TRUE(bytes->is_binary());
    EXPECT_EQ(write(*bytes), "[102,76,97,67,0,255]");
    // Each of these reads, if at all, as something other than binary. 256 is too large, 1.0 and
    // 1e2 are floating, -1 is negative, one element is a string and [] is empty; [01] fails to
    // read.
    for (const char* not_bytes : {"[256]", "[1.0]", "[-1]", "[01]", "[1,\"a\"]", "[]", "[1e2]"}) {
        auto v = parse(not_bytes, {.bytes_as_binary = true});
        if (v.ok()) {
            EXPECT_FALSE(v->is_binary()) << not_bytes;
        }
    }
    // An unclosed array fails even though every element so far is a byte.
    EXPECT_FALSE(parse("[1,2", {.bytes_as_binary = true}).ok());

    // Long arrays take the fast path; blanks and faults in the middle must still be seen.
    std::string long_array = "[";
    std::vector<std::uint8_t> expected;
    // 1000 elements i % 256, with a blank either side of the comma after each multiple of 97 (0,
    // 97, 194 and so on), then a final 7 and a blank before the bracket.
    for (int i = 0; i < 1000; ++i) {
        long_array += std::to_string(i % 256) + (i % 97 == 0 ? " , " : ",");
        expected.push_back(static_cast<std::uint8_t>(i % 256));
    }
    long_array += "7 ]";
    expected.push_back(7);
    auto long_bytes = parse(long_array, {.bytes_as_binary = true});
    ASSERT_TRUE(long_bytes.ok()) << long_bytes.error();
    ASSERT_TRUE(long_bytes->is_binary());
    EXPECT_EQ(long_bytes->byte_vector(), expected);
    // Each fault is the fourth of nine elements. The text must still read, as a plain array,
    // except for 01, an invalid number in any mode.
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

// The byte-array paths against the general one, on arrays made mostly of digits and commas with a few
// other bytes mixed in: the same answer or the same error, every time. Some are long enough to cross
// the fast path's blocks.
TEST(JsonReader, ByteArrayPathsAgreeWithTheGeneralPath) {
    // A fixed seed gives the same rounds on each run, so a text that fails can be made again.
    std::mt19937 rng(20261216);
    // Bytes other than digits and commas that can each break a byte array: a blank, a bracket, a
    // newline, a sign, a point, an e and a quote.
    const std::string rare = " ]\n-.e\"[";
    for (int round = 0; round < 20000; ++round) {
        // Mostly bytes, now and then an element that is no byte (empty, a leading zero, too large, too
        // long) or a byte of another kind; the rarer the fault, the longer the fast path runs first.
        const unsigned fault_rate = 1 + rng() % 200;
        // Every hundredth round is 20000 to 39999 elements long, the rest 0 to 11. An element is a
        // fault with chance 1 in fault_rate, where fault_rate runs from 1 to 200.
        const std::size_t elements = round % 100 == 0 ? 20000 + rng() % 20000 : rng() % 12;
        std::string text = "[";
        for (std::size_t i = 0; i < elements; ++i) {
            if (i != 0) text += ',';
            if (rng() % fault_rate != 0) {
                text += std::to_string(rng() % 256);
                continue;
            }
            // 0 leaves the element empty, 1 gives a leading zero such as 07, 2 a number from 256
            // to 999, 3 one from 1000 to 100999, and 4 or 5 a single byte from rare.
            switch (rng() % 6) {
                case 0:
                    break;  // empty
                case 1:
                    text += "0" + std::to_string(rng() % 10);
                    break;
                case 2:
                    text += std::to_string(256 + rng() % 744);
                    break;
                case 3:
                    text += std::to_string(1000 + rng() % 100000);
                    break;
                default:
                    text += rare[rng() % rare.size()];
                    break;
            }
        }
        // One round in four leaves the array unclosed.
        if (rng() % 4 != 0) text += ']';
        auto values = parse(text);
        auto bytes = parse(text, {.bytes_as_binary = true});
        // Both modes must succeed or fail together, then write the same text or give the same
        // message.
        ASSERT_EQ(values.ok(), bytes.ok()) << text;
        if (values.ok()) {
            EXPECT_EQ(write(*values), write(*bytes)) << text;
        } else {
            EXPECT_EQ(values.error(), bytes.error()) << text;
        }
    }
}

// The fast path reads sixteen bytes of text at a time, and elements cross the blocks' edges. Arrays
// whose closing bracket, an extra comma, a blank, a foreign byte, a leading zero, a digit too many or
// the end of the text falls at every offset of the first three blocks: each is read as its bytes when
// it is a byte array, and otherwise gets exactly the general path's value or error.
TEST(JsonReader, ByteArrayFaultsAtEveryOffsetOfABlock) {
    // Units of one to three digits. Cut at each length from 1 to 52, they split elements at many
    // places. With the brackets, the arrays reach 54 bytes, past the third sixteen-byte block.
    const std::vector<std::string> units = {"7", "42", "255", "0", "19", "100", "3", "250"};
    for (std::size_t length = 1; length <= 52; ++length) {
        // Elements inside the brackets filling exactly `length` bytes: the units from some starting
        // one, cut at `length`, as long as the cut leaves bytes only.
        std::string body;
        std::vector<std::uint8_t> expected;
        // Up to 24 tries. Starts 0 to 7 use the units as they are, 8 to 15 begin with an extra
        // element 8, and 16 to 23 with 88, shifting where the cut falls. The first cut that reads
        // as bytes wins. For length 2, the cut from 7 is "7,", which fails to read; from 42 it is
        // "42".
        for (std::size_t first = 0; first < 3 * units.size() && expected.empty(); ++first) {
            std::string joined = first < units.size() ? "" : first < 2 * units.size() ? "8" : "88";
            for (std::size_t i = first; joined.size() < length; ++i)
                joined += (joined.empty() ? "" : ",") + units[i % units.size()];
            body = joined.substr(0, length);
            auto general = parse("[" + body + "]");
            if (!general || !general->is_array()) continue;
            for (const Value e : *general) {
                // An element is refused if it is not unsigned, is above 255, or is written in more
                // than three bytes.
                if (!e.is_number_unsigned() || e.get<std::uint64_t>() > 255 || write(e).size() > 3) {
                    expected.clear();
                    break;
                }
                expected.push_back(static_cast<std::uint8_t>(e.get<std::uint64_t>()));
            }
            if (expected.size() != general->size()) expected.clear();
        }
        // Every length from 1 to 52 must find a body of bytes.
        ASSERT_FALSE(expected.empty()) << length;
        ASSERT_EQ(body.size(), length);
        const std::string array = "[" + body + "]";
        // The array read alone, as a member's value and after a blank must give the same bytes in
        // byte mode.
        for (const std::string prefix : {"", "{\"audioData\":", " "}) {
            // Only the object form needs a closing brace.
            const std::string suffix = prefix.starts_with('{') ? "}" : "";
            auto read = parse(prefix + array + suffix, {.bytes_as_binary = true});
            ASSERT_TRUE(read.ok()) << array << ": " << read.error();
            const Value value = prefix.starts_with('{') ? (*read)["audioData"] : *read;
            ASSERT_TRUE(value.is_binary()) << array;
            EXPECT_EQ(value.byte_vector(), expected) << array;
        }
        // At each offset inside the brackets, each fault byte replaces the byte there and, in a
        // second text, is inserted before it.
        for (std::size_t at = 0; at < length; ++at) {
            std::vector<std::string> texts;
            for (const char fault : {']', ',', ' ', 'x', '0', '9', '-', '.'}) {
                std::string changed = array;
                changed[1 + at] = fault;
                texts.push_back(changed);
                std::string inserted = array;
                inserted.insert(1 + at, 1, fault);
                texts.push_back(inserted);
            }
            // A text ending before the byte at offset at: at 0 it is just [.
            texts.push_back(array.substr(0, 1 + at));  // the text ends here
            for (const std::string& text : texts) {
                auto values = parse(text);
                auto bytes = parse(text, {.bytes_as_binary = true});
                ASSERT_EQ(values.ok(), bytes.ok()) << text;
                if (values.ok()) {
                    EXPECT_EQ(write(*values), write(*bytes)) << text;
                    // Byte mode must make binary exactly the nonempty arrays whose elements are
                    // all unsigned and at most 255.
                    EXPECT_EQ(bytes->is_binary(), values->is_array() && !values->empty() &&
                                                      std::all_of(values->begin(), values->end(),
                                                                  [](const Value& e) {
                                                                      return e.is_number_unsigned() &&
                                                                             e.get<std::uint64_t>() <= 255;
                                                                  }))
                        << text;
                } else {
                    EXPECT_EQ(values.error(), bytes.error()) << text;
                }
            }
        }
    }
}

// Texts whose last byte is the last of a readable page, the next page unreadable: reading one byte
// past the text ends the test. Short texts are read byte by byte, and an element near the end must
// not be loaded as four bytes when fewer are left.
TEST(JsonReader, ByteArraysReadNoByteAfterTheText) {
    // Two pages with the second made unreadable, so a text copied to the end of the first ends
    // right at the boundary.
    const long page = sysconf(_SC_PAGESIZE);
    ASSERT_GT(page, 0);
    const auto size = static_cast<std::size_t>(page);
    void* pages = mmap(nullptr, 2 * size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(pages, MAP_FAILED);
    char* const guard = static_cast<char*>(pages) + size;
    ASSERT_EQ(mprotect(guard, size, PROT_NONE), 0);
    // Short texts that end mid-array or hold a fault near their end, and short complete arrays of
    // one to sixteen elements.
    std::vector<std::string> texts = {"[2,,,,]]",
                                      "[1,,]",
                                      "[,]",
                                      "[1,",
                                      "[1,2",
                                      "[12,",
                                      "[255]",
                                      "[1,22]",
                                      "[0]",
                                      "[7,8,9]",
                                      "[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16]"};
    // The same fault, a doubled comma, behind 0 to 39 elements "9,", giving texts of 5 to 83
    // bytes, so the fault and the end move across the sixteen-byte steps.
    for (std::size_t tail = 0; tail < 40; ++tail) texts.push_back("[" + repeat("9,", tail) + "1,,]");
    for (const std::string& text : texts) {
        // The text's last byte is the last readable byte of the first page.
        char* const at = guard - text.size();
        std::memcpy(at, text.data(), text.size());
        const std::string_view placed(at, text.size());
        for (const ParseOptions options : {ParseOptions{}, ParseOptions{.bytes_as_binary = true}}) {
            auto read = parse(placed, options);
            // The same text in ordinary memory is the reference for success and for the message.
            auto copy = parse(text, options);
            ASSERT_EQ(read.ok(), copy.ok()) << text;
            if (read.ok())
                EXPECT_EQ(write(*read), write(*copy)) << text;
            else
                EXPECT_EQ(read.error(), copy.error()) << text;
        }
    }
    munmap(pages, 2 * size);
}

// Large inputs of each shape read to the same values in every mode (their time and memory are the
// scaling benchmark's business).
TEST(JsonReader, LargeInputsOfEachShape) {
    // Many small byte arrays: each its own binary value, and the whole within a small multiple of the
    // text.
    std::string small_arrays = "[";
    // Two hundred thousand one-element arrays, [0] through [255] over and over: each inner one
    // must become its own binary value.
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

    // One long byte array over many blocks of the fast path, written tight and written with blanks.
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
    // the 128-level limit.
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
    // The second key "token" closes its quote at byte 19. The last value, 2, is byte 31 and the
    // closing brace byte 32. A repeated key keeps a member of its own.
    auto doc = parse_document("{\"type\":\"a\",\"token\":1,\"token\":2}");
    ASSERT_TRUE(doc.ok());
    ASSERT_EQ(doc->members.size(), 3u);
    EXPECT_EQ(doc->members[1].key, "token");
    EXPECT_EQ(doc->members[1].key_end.column, 19u);
    EXPECT_EQ(doc->members[2].value_end.column, 31u);
    EXPECT_EQ(doc->end.column, 32u);
}

TEST(JsonReader, LeadingMemberReadsTheIdOfAMalformedRequest) {
    const std::string commas(1000, ',');
    struct Case {
        std::string text;
        const char* id;  // as written, or null for none
    };
    // As the cases show, members are read in order up to the first fault, and the result is the
    // last value for the key read whole before it. A text that is not an object, or that faults
    // before any such value, gives none.
    const Case cases[] = {
        {R"({"id":1,"cmd":"get_platform","args":{"a":[)" + commas + "]}}", "1"},
        {R"( { "id" : "a\"}b" , "cmd":)", R"("a\"}b")"},
        {R"({"id":[1,{"x":"]"}],"cmd":"x"} trailing)", R"([1,{"x":"]"}])"},
        {R"({"id":1,"id":2,"id":)", "2"},         // the last one read whole
        {R"({"id":1,"id":[1,,2],"id":3})", "1"},  // none after the first fault
        {R"({"cmd":"x" "id":1})", nullptr},       // a missing comma ends the reading
        {R"({"a":tru,"id":1})", nullptr},
        {R"({"\u0069d":7,)", "7"},  // keys are read as JSON strings
        {R"({"id":1)", "1"},
        {R"({"id":)", nullptr},
        {R"([{"id":1}])", nullptr},
        {"", nullptr},
        {R"({"id":{"a":1})", R"({"a":1})"},  // whole, though the object is never closed
        {R"({"id":{"a":1)", nullptr},        // the value's brackets never close
    };
    // The found value, written back, must equal the id as written, and null in the table means
    // none is found.
    for (const auto& c : cases) {
        const auto found = leading_member(c.text, "id");
        EXPECT_EQ(found ? write(*found) : "none", c.id ? c.id : "none") << c.text;
    }
    // On texts that read, what find gives.
    for (const char* text : {R"({"id":5,"id":{"b":[1,2]}})", R"({"x":1})", "{}", R"({"id":null})"}) {
        const auto value = parse(text);
        ASSERT_TRUE(value.ok()) << text;
        const auto expected = value->find("id");
        const auto found = leading_member(text, "id");
        EXPECT_EQ(found ? write(*found) : "none", expected ? write(*expected) : "none") << text;
    }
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
    // The exit status is left unchecked; whether a usable locale was made is checked through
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
    // Both texts are read while the comma locale is active. Everything is restored before any
    // check below, so a failing check leaves no locale, variable or directory behind.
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
    // Compared exactly, so each number must read to the same double as its literal.
    EXPECT_EQ((*fine)["a"].get<double>(), 3.5);
    EXPECT_EQ((*fine)["b"][0].get<double>(), -2.5);
    EXPECT_EQ((*fine)["b"][1].get<double>(), 0.01);
}

// Bytes are written as decimal numbers joined by commas with no blanks; no bytes gives [].
TEST(JsonWriter, ByteArrayHasNoSpaces) {
    std::vector<std::uint8_t> bytes = {102, 76, 97, 67, 0, 9, 10, 99, 100, 255};
    EXPECT_EQ(write_byte_array(bytes), "[102,76,97,67,0,9,10,99,100,255]");
    EXPECT_EQ(write_byte_array({}), "[]");
}

TEST(JsonDescribe, NamesMismatchesLikeTheReader) {
    EXPECT_EQ(invalid_type(Json("0"), "i32"), "invalid type: string \"0\", expected i32");
    EXPECT_EQ(invalid_type(Json(1.5), "i32"), "invalid type: floating point `1.5`, expected i32");
    EXPECT_EQ(invalid_type(Json(100.0), "i32"), "invalid type: floating point `100.0`, expected i32");
    // 2147483648 is one past the largest i32, so a number of the right kind out of range is an
    // invalid value, not an invalid type.
    EXPECT_EQ(invalid_value(Json(2147483648ull), "i32"), "invalid value: integer `2147483648`, expected i32");
    EXPECT_EQ(invalid_type(Json(nullptr), "a string"), "invalid type: null, expected a string");
    EXPECT_EQ(invalid_type(Json::array(), "a string"), "invalid type: sequence, expected a string");
    EXPECT_EQ(invalid_type(Json::object(), "a boolean"), "invalid type: map, expected a boolean");
    EXPECT_EQ(invalid_type(Json(true), "f64"), "invalid type: boolean `true`, expected f64");
}

// The tree against nlohmann's own reader: the same value, the same kind of number, the same written
// text and the same description, for each text.
class TreeAgreesWithNlohmann : public ::testing::TestWithParam<std::string> {};

TEST_P(TreeAgreesWithNlohmann, SameValueKindTextAndDescription) {
    const std::string& text = GetParam();
    // Json::parse gives the reference value, number kind, description and size for the tree to
    // match.
    const Json expected = Json::parse(text);
    for (const ParseOptions options : {ParseOptions{}, ParseOptions{.bytes_as_binary = true}}) {
        auto parsed = parse(text, options);
        ASSERT_TRUE(parsed.ok()) << parsed.error();
        const Value& value = parsed.value();
        // The written text must match in both modes, even where byte mode holds binary.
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
// same number kind Json picks. 18446744073709551616 and -9223372036854775809 fit no 64-bit
// integer.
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
        // For an array, a string, null and a number, find gives nothing and members is empty.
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
    // NaN never equals itself, so the round trip through to_json is compared on a copy without it.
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
