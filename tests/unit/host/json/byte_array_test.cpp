#include "host/json.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "json_test_support.h"

namespace vocaria::json {
namespace {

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

    // Long arrays take the byte path; blanks and faults in the middle must still be seen.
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
    EXPECT_EQ(long_bytes->byte_vector(), expected);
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

// The byte-array path against the general one, on arrays made mostly of digits and commas with a few
// other bytes mixed in: the same answer or the same error, every time. Some hold tens of thousands of
// elements.
TEST(JsonReader, ByteArrayPathsAgreeWithTheGeneralPath) {
    std::mt19937 rng(20261216);
    const std::string rare = " ]\n-.e\"[";
    for (int round = 0; round < 20000; ++round) {
        // Mostly bytes, now and then an element that is no byte (empty, a leading zero, too large, too
        // long) or a byte of another kind; the rarer the fault, the longer the byte path runs first.
        const unsigned fault_rate = 1 + rng() % 200;
        const std::size_t elements = round % 100 == 0 ? 20000 + rng() % 20000 : rng() % 12;
        std::string text = "[";
        for (std::size_t i = 0; i < elements; ++i) {
            if (i != 0) text += ',';
            if (rng() % fault_rate != 0) {
                text += std::to_string(rng() % 256);
                continue;
            }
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
        if (rng() % 4 != 0) text += ']';
        auto values = parse(text);
        auto bytes = parse(text, {.bytes_as_binary = true});
        ASSERT_EQ(values.ok(), bytes.ok()) << text;
        if (values.ok()) {
            EXPECT_EQ(write(*values), write(*bytes)) << text;
        } else {
            EXPECT_EQ(values.error(), bytes.error()) << text;
        }
    }
}

// The byte path reads its elements four bytes of text at a time, and a fault can fall anywhere in
// those four. Arrays whose closing bracket, an extra comma, a blank, a foreign byte, a leading zero, a
// digit too many or the end of the text falls at every offset of the first 52 bytes: each is read as
// its bytes when it is a byte array, and otherwise gets exactly the general path's value or error.
TEST(JsonReader, ByteArrayFaultsAtEveryOffsetOfABlock) {
    const std::vector<std::string> units = {"7", "42", "255", "0", "19", "100", "3", "250"};
    for (std::size_t length = 1; length <= 52; ++length) {
        // Elements inside the brackets filling exactly `length` bytes: the units from some starting
        // one, cut at `length`, as long as the cut leaves bytes only.
        std::string body;
        std::vector<std::uint8_t> expected;
        for (std::size_t first = 0; first < 3 * units.size() && expected.empty(); ++first) {
            std::string joined = first < units.size() ? "" : first < 2 * units.size() ? "8" : "88";
            for (std::size_t i = first; joined.size() < length; ++i)
                joined += (joined.empty() ? "" : ",") + units[i % units.size()];
            body = joined.substr(0, length);
            auto general = parse("[" + body + "]");
            if (!general || !general->is_array()) continue;
            for (const Value e : *general) {
                if (!e.is_number_unsigned() || e.get<std::uint64_t>() > 255 || write(e).size() > 3) {
                    expected.clear();
                    break;
                }
                expected.push_back(static_cast<std::uint8_t>(e.get<std::uint64_t>()));
            }
            if (expected.size() != general->size()) expected.clear();
        }
        ASSERT_FALSE(expected.empty()) << length;
        ASSERT_EQ(body.size(), length);
        const std::string array = "[" + body + "]";
        for (const std::string prefix : {"", "{\"audioData\":", " "}) {
            const std::string suffix = prefix.starts_with('{') ? "}" : "";
            auto read = parse(prefix + array + suffix, {.bytes_as_binary = true});
            ASSERT_TRUE(read.ok()) << array << ": " << read.error();
            const Value value = prefix.starts_with('{') ? (*read)["audioData"] : *read;
            ASSERT_TRUE(value.is_binary()) << array;
            EXPECT_EQ(value.byte_vector(), expected) << array;
        }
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
            texts.push_back(array.substr(0, 1 + at));  // the text ends here
            for (const std::string& text : texts) {
                auto values = parse(text);
                auto bytes = parse(text, {.bytes_as_binary = true});
                ASSERT_EQ(values.ok(), bytes.ok()) << text;
                if (values.ok()) {
                    EXPECT_EQ(write(*values), write(*bytes)) << text;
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
    const long page = sysconf(_SC_PAGESIZE);
    ASSERT_GT(page, 0);
    const auto size = static_cast<std::size_t>(page);
    void* pages = mmap(nullptr, 2 * size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(pages, MAP_FAILED);
    char* const guard = static_cast<char*>(pages) + size;
    ASSERT_EQ(mprotect(guard, size, PROT_NONE), 0);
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
    for (std::size_t tail = 0; tail < 40; ++tail) texts.push_back("[" + repeat("9,", tail) + "1,,]");
    for (const std::string& text : texts) {
        char* const at = guard - text.size();
        std::memcpy(at, text.data(), text.size());
        const std::string_view placed(at, text.size());
        for (const ParseOptions options : {ParseOptions{}, ParseOptions{.bytes_as_binary = true}}) {
            auto read = parse(placed, options);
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

}  // namespace
}  // namespace vocaria::json
