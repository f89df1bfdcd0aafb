/*
 * Tests how binary data crosses the IPC layer. A Responder answers once, sending raw bytes only
 * when it has a byte sink and otherwise sending them as a JSON number array. put_back_bytes
 * replaces __BYTES__:<n> placeholder strings in a parsed request with the n-th received part. The
 * base64 codec uses the standard alphabet with strict padding.
 */
#include "host/byte_transfer.h"

#include "host/ipc.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vocaria::host {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A byte-vector answer reaches a sink that takes bytes as those bytes, and every other sink as the JSON
// text it always had; either way a request is answered once.
TEST(ByteTransfer, ResponderAnswersBytesAsBytesOnlyWhereTheSinkTakesThem) {
    // The bytes include 0 and 255, so both ends of the byte range must reach the sink unchanged.
    const Bytes flac = {102, 76, 97, 67, 0, 255, 10};
    std::vector<std::string> texts;
    std::vector<Bytes> sent;
    Responder with_bytes([&](bool ok, std::string text) { texts.push_back((ok ? "ok " : "no ") + text); },
                         [&](Bytes bytes) { sent.push_back(std::move(bytes)); });
    // Only the first answer counts: the second resolve_bytes and the later resolve_json are
    // dropped, and the text callback never runs.
    with_bytes.resolve_bytes(flac);
    with_bytes.resolve_bytes({1});
    with_bytes.resolve_json("null");
    EXPECT_TRUE(with_bytes.answered());
    EXPECT_EQ(sent, std::vector<Bytes>{flac});
    EXPECT_TRUE(texts.empty());

    Responder text_only([&](bool ok, std::string text) { texts.push_back((ok ? "ok " : "no ") + text); });
    // Without a byte sink the bytes go out on the ok path as a number array, and the reject that
    // follows is ignored.
    text_only.resolve_bytes(flac);
    text_only.reject("late");
    EXPECT_EQ(texts, std::vector<std::string>{"ok [102,76,97,67,0,255,10]"});

    Responder rejected([&](bool ok, std::string text) { texts.push_back((ok ? "ok " : "no ") + text); },
                       [&](Bytes bytes) { sent.push_back(std::move(bytes)); });
    // A reject that comes first also wins: the later bytes are dropped, so sent still holds one
    // vector.
    rejected.reject("Not recording");
    rejected.resolve_bytes(flac);
    EXPECT_EQ(texts.back(), "no Not recording");
    EXPECT_EQ(sent.size(), 1u);
}

// The number after the colon indexes parts, so __BYTES__:1 takes the second part; a string with no
// colon and index stays text, and a placed part writes as a number array.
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

// An index past the parts, an empty or non-numeric index, trailing space, a leading zero or a
// repeated index all fail, and the value must be left exactly as parsed rather than partly
// replaced.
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

// Lengths 0 to 7 reach every padding case, and the 256-byte vector holds each byte value once.
TEST(ByteTransfer, Base64RoundTripsEveryLengthAndByte) {
    Bytes all(256);
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(255 - i);
    for (std::size_t n = 0; n <= 7; ++n) {
        const Bytes part(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_EQ(base64_decode(base64_encode(part)), part) << n;
    }
    EXPECT_EQ(base64_decode(base64_encode(all)), all);
}

// Valid rows are checked both ways, with the second base64_encode argument kept as a prefix;
// invalid rows cover foreign characters, misplaced or excess padding, nonzero dropped bits and a
// newline.
TEST(ByteTransfer, Base64MatchesTheStandardAndRefusesAnythingElse) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"", std::string()},
        {"Zg==", std::string("f")},
        {"Zm8=", std::string("fo")},
        {"Zm9v", std::string("foo")},
        {"Zm9vYmFy", std::string("foobar")},
        {"+/8A", std::string("\xfb\xff\x00", 3)},
        {"Zm9vYg==", std::string("foob")},
        {"Zm9vYmE=", std::string("fooba")},
        {"AAECAwQFBgc=", std::string("\x00\x01\x02\x03\x04\x05\x06\x07", 8)},
        {"////", std::string("\xff\xff\xff")},
        {"Zm9vYmFy*===", std::nullopt},
        {"Zm9vYm=y", std::nullopt},
        {"Zm9vY\x80"
         "Fy",
         std::nullopt},
        {"Zm9v====", std::nullopt},
        {"Zm9vZ===", std::nullopt},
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
        if (bytes) {
            const auto* data = reinterpret_cast<const std::uint8_t*>(bytes->data());
            EXPECT_EQ(base64_encode(Bytes(data, data + bytes->size()), "2"), "2" + text);
        }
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
