#include "host/byte_transfer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vocaria::host {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(ByteTransfer, ReadsExactlyTheTextsAByteVectorIsWrittenAs) {
    struct Case {
        std::string text;
        std::optional<Bytes> bytes;
    };
    const std::vector<Case> cases = {
        {"[0]", Bytes{0}},
        {"[255,0,7,10,99,100]", Bytes{255, 0, 7, 10, 99, 100}},
        {json::write_byte_array(Bytes{1, 2, 3}), Bytes{1, 2, 3}},
        {"[]", std::nullopt},  // an empty array stays JSON: nothing to gain
        {"[256]", std::nullopt},
        {"[1000]", std::nullopt},
        {"[01]", std::nullopt},
        {"[-1]", std::nullopt},
        {"[1.0]", std::nullopt},
        {"[1, 2]", std::nullopt},
        {"[1,,2]", std::nullopt},
        {"[1,]", std::nullopt},
        {"[,1]", std::nullopt},
        {"[\"1\"]", std::nullopt},
        {"[[1]]", std::nullopt},
        {"1", std::nullopt},
        {"null", std::nullopt},
        {"{\"a\":1}", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(byte_array_of(c.text), c.bytes) << c.text;
}

TEST(ByteTransfer, EveryByteValueSurvivesTheWriterAndTheReader) {
    Bytes all(256 * 3);
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(i * 7);
    EXPECT_EQ(byte_array_of(json::write_byte_array(all)), all);
}

TEST(ByteTransfer, PutsThePartsBackWhereTheirPlaceholdersStand) {
    json::Value value = json::parse(R"({"audioData":"__BYTES__:1","nested":{"list":["x","__BYTES__:0"]},)"
                                    R"("text":"__BYTES__ is only text","n":3})")
                            .value();
    std::vector<Bytes> parts = {{9, 8}, {1, 2, 3}};
    ASSERT_TRUE(put_back_bytes(value, parts));
    ASSERT_TRUE(value["audioData"].is_binary());
    EXPECT_EQ(value["audioData"].byte_vector(), (Bytes{1, 2, 3}));
    EXPECT_EQ(value["nested"]["list"][1].byte_vector(), (Bytes{9, 8}));
    EXPECT_EQ(value["text"].string(), "__BYTES__ is only text");
    EXPECT_EQ(value["n"].as_unsigned(), 3u);
    EXPECT_EQ(json::write(value["audioData"]), "[1,2,3]");
}

TEST(ByteTransfer, RefusesPlaceholdersWithoutTheirPart) {
    for (const char* text :
         {R"(["__BYTES__:2"])", R"(["__BYTES__:"])", R"(["__BYTES__:x"])", R"(["__BYTES__:0 "])",
          R"(["__BYTES__:01"])", R"(["__BYTES__:0","__BYTES__:0"])"}) {
        json::Value value = json::parse(text).value();
        std::vector<Bytes> parts = {{1}, {2}};
        EXPECT_FALSE(put_back_bytes(value, parts)) << text;
        EXPECT_EQ(json::write(value), json::write(json::parse(text).value())) << "left as it was";
    }
}

TEST(ByteTransfer, Base64RoundTripsEveryLengthAndByte) {
    Bytes all(256);
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(255 - i);
    for (std::size_t n = 0; n <= 7; ++n) {
        const Bytes part(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_EQ(base64_decode(base64_encode(part)), part) << n;
    }
    EXPECT_EQ(base64_decode(base64_encode(all)), all);
}

TEST(ByteTransfer, Base64MatchesTheStandardAndRefusesAnythingElse) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"", std::string()},
        {"Zg==", std::string("f")},
        {"Zm8=", std::string("fo")},
        {"Zm9v", std::string("foo")},
        {"Zm9vYmFy", std::string("foobar")},
        {"+/8A", std::string("\xfb\xff\x00", 3)},
        {"Zg=", std::nullopt},
        {"Zg", std::nullopt},
        {"Zh==", std::nullopt},  // dropped bits set
        {"Zm9=", std::nullopt},
        {"Z===", std::nullopt},
        {"=Zm9", std::nullopt},
        {"Zg==Zg==", std::nullopt},
        {"Zm9v\n", std::nullopt},
        {"Zm-v", std::nullopt},
        {"Zm_v", std::nullopt},
    };
    for (const auto& [text, bytes] : cases) {
        const auto decoded = base64_decode(text);
        if (!bytes) {
            EXPECT_EQ(decoded, std::nullopt) << text;
            continue;
        }
        ASSERT_TRUE(decoded) << text;
        EXPECT_EQ(std::string(decoded->begin(), decoded->end()), *bytes) << text;
        EXPECT_EQ(base64_encode(*decoded), text);
    }
}

}  // namespace
}  // namespace vocaria::host
